#pragma once

#include <memory>

class QGuiApplication;

// Qt draws text only inside a QGuiApplication. A program without one (the
// command-line tool) makes this before writing a picture: it makes a
// QGuiApplication on the offscreen platform, which needs no display, and
// tears it down again when it goes. Where the program already has an
// application, it is left as it is.
class COffscreenApplication {
public:
    COffscreenApplication();
    ~COffscreenApplication();
    COffscreenApplication(const COffscreenApplication&) = delete;
    COffscreenApplication& operator=(const COffscreenApplication&) = delete;

    // Whether this made the application (there was none before).
    bool Made() const { return m_app != nullptr; }

private:
    // QGuiApplication keeps argc and argv for its whole life.
    int m_argc = 3;
    char m_name[13] = "vantor4-page";
    char m_option[10] = "-platform";
    char m_platform[10] = "offscreen";
    char* m_argv[4] = {m_name, m_option, m_platform, nullptr};
    std::unique_ptr<QGuiApplication> m_app;
};
