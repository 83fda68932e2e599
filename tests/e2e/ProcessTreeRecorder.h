/*
 * A 50 ms timer drives sample(), which asks the root callback for the current child and keeps a
 * snapshot only when its subtree differs from the one kept before. The destructor writes what was
 * kept, so the file appears once, when the recorder is destroyed. The timer fires only while a Qt
 * event loop runs.
 */
#pragma once

// Records, while it lives, every process below an agent's terminal child as the process poll would see it,
// and writes the distinct snapshots as JSON into the folder that KESTRUM_PROCESS_TREE_RECORDS names (when it
// is set), for the tests of the poll to read back.

#include "services/processes/ProcessTable.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <functional>

namespace kestrum {

class ProcessTreeRecorder {
public:
    ProcessTreeRecorder(QString name, std::function<pid_t()> root, QString hookRunner)
        : m_name(std::move(name)), m_root(std::move(root)), m_hookRunner(std::move(hookRunner)) {
        m_clock.start();
        // The lambda holds this, which is why copying is deleted: a copy would leave the timer
        // calling into the original object.
        QObject::connect(&m_timer, &QTimer::timeout, [this] { sample(); });
        m_timer.start(50);
    }
    ~ProcessTreeRecorder() { write(); }
    ProcessTreeRecorder(const ProcessTreeRecorder&) = delete;
    ProcessTreeRecorder& operator=(const ProcessTreeRecorder&) = delete;

private:
    static QJsonArray words(const QByteArrayList& arguments) {
        QJsonArray array;
        for (const QByteArray& argument : arguments)
            array.append(QString::fromUtf8(argument));
        return array;
    }

    void sample() {
        const pid_t root = m_root();
        // With no child yet, the callback gives 0 or less; pid 1 would mean walking the whole tree
        // under init. Either way the tick records nothing.
        if (root < 2)
            return;
        QJsonArray processes;
        for (const ProcessEntry& entry : ProcessTable::current().subtree(root)) {
            processes.append(QJsonObject{{"pid", entry.processId},
                                         {"ppid", entry.parentId},
                                         {"sid", entry.sessionId},
                                         {"args", words(entry.arguments)}});
        }
        // Only the last kept list is compared, so a tree that changes and then changes back is
        // kept again, and each snapshot marks a change in time.
        if (processes == m_last)
            return;
        m_last = processes;
        // ms counts from construction, so the times in one file share the recorder's start as
        // their zero.
        m_snapshots.append(QJsonObject{{"ms", m_clock.elapsed()}, {"root", root}, {"processes", processes}});
    }

    void write() const {
        const QString folder = qEnvironmentVariable("KESTRUM_PROCESS_TREE_RECORDS");
        // Without the variable every sample is dropped and nothing touches the disk.
        if (folder.isEmpty())
            return;
        QDir().mkpath(folder);
        QFile file(folder + u'/' + m_name + u".json");
        // Truncate replaces a file of the same name from an earlier run; if the open fails, the
        // recording is lost without a message.
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(QJsonDocument(QJsonObject{{"hookRunner", m_hookRunner}, {"snapshots", m_snapshots}})
                           .toJson(QJsonDocument::Indented));
    }

    QString m_name;
    std::function<pid_t()> m_root;
    QString m_hookRunner;
    QElapsedTimer m_clock;
    QTimer m_timer;
    QJsonArray m_last;
    QJsonArray m_snapshots;
};

} // namespace kestrum
