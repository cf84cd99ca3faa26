/*
 * Makes a QGuiApplication when there is no application instance yet.
 */
#include "export/offscreenapplication.h"

#include <QGuiApplication>

COffscreenApplication::COffscreenApplication() {
    if (!QCoreApplication::instance()) m_app = std::make_unique<QGuiApplication>(m_argc, m_argv);
}

// Defined here because unique_ptr's deleter needs the complete QGuiApplication.
COffscreenApplication::~COffscreenApplication() = default;
