/*
 * Keeps a short list of file paths in memory and mirrors it in a group of the settings. The
 * constructor loads the list once; Add and Remove change the copy in memory first and then call
 * Write, which rewrites the whole group and syncs it. A failed sync reaches the listener, if one
 * is set, and the list in memory stays changed.
 */
#include "recentfilelist.h"

#include <QDir>
#include <QFileInfo>

#include "app/settingssync.h"

namespace {
const char* const kGroup = "Recent File List";

QString Key(int index) { return QStringLiteral("File%1").arg(index + 1); }

// One spelling per file, so that the same file never appears twice.
QString Canonical(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }
}  // namespace

CRecentFileList::CRecentFileList(QSettings& settings) : m_settings(settings) {
    m_settings.beginGroup(kGroup);
    for (int i = 0; i < kSize; ++i) {
        const QString path = m_settings.value(Key(i)).toString();
        // Gaps close up here: with only File1 and File3 stored, they become entries 0 and 1.
        if (!path.isEmpty() && !m_files.contains(path)) m_files << path;
    }
    m_settings.endGroup();
}

void CRecentFileList::SetWriteFailureListener(std::function<void(const QString& why)> listener) {
    m_writeFailed = std::move(listener);
}

void CRecentFileList::Add(const QString& path) {
    const QString file = Canonical(path);
    m_files.removeAll(file);
    m_files.prepend(file);
    while (m_files.size() > kSize) m_files.removeLast();
    Write();
}

void CRecentFileList::Remove(int index) {
    if (index < 0 || index >= m_files.size()) return;
    m_files.removeAt(index);
    Write();
}

void CRecentFileList::Write() {
    m_settings.beginGroup(kGroup);
    for (int i = 0; i < kSize; ++i) {
        if (i < m_files.size()) {
            m_settings.setValue(Key(i), m_files[i]);
        } else {
            // Without this, a list that shrank from four files to three would get its old File4
            // back at the next start.
            m_settings.remove(Key(i));
        }
    }
    m_settings.endGroup();
    const QString problem = SyncSettings(m_settings);
    if (!problem.isEmpty() && m_writeFailed) m_writeFailed(problem);
}
