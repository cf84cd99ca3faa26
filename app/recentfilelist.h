#pragma once

#include <QSettings>
#include <QStringList>
#include <functional>

// The four experiment files used last, newest first, kept in the program's
// settings under "Recent File List" as File1 to File4.
class CRecentFileList {
public:
    static constexpr int kSize = 4;

    // Reads the list from settings, which must outlive it.
    explicit CRecentFileList(QSettings& settings);

    // Told, with why, when the list could not be written to the settings' file.
    void SetWriteFailureListener(std::function<void(const QString& why)> listener);

    // path moves to (or enters at) the top; the oldest falls off a full list.
    // The list is written back at once, so a crash loses nothing.
    void Add(const QString& path);
    // Drops an entry (a file that could not be opened).
    void Remove(int index);
    const QStringList& Files() const { return m_files; }

private:
    void Write();

    QSettings& m_settings;
    QStringList m_files;
    std::function<void(const QString& why)> m_writeFailed;
};
