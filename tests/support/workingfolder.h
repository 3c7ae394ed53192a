#pragma once

#include <QDir>
#include <QString>
#include <QTemporaryDir>

// A fresh temporary folder made the current one for as long as this lives, so that what a test
// makes the tool write (its staging file, its log) lands there; the folder the process was in
// is current again before the temporary one goes.
class WorkingFolder {
public:
    WorkingFolder() : m_previous(QDir::currentPath()) {
        m_entered = m_folder.isValid() && QDir::setCurrent(m_folder.path());
    }
    ~WorkingFolder() { QDir::setCurrent(m_previous); }
    WorkingFolder(const WorkingFolder &) = delete;
    WorkingFolder &operator=(const WorkingFolder &) = delete;

    // Whether the folder was made and is the current one.
    bool isValid() const { return m_entered; }
    QString path() const { return m_folder.path(); }
    QString filePath(const QString &name) const { return m_folder.filePath(name); }

private:
    QString m_previous;
    QTemporaryDir m_folder;
    bool m_entered = false;
};
