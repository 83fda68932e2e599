/*
 * Assembles an AppStateDocument record by record for fixtures; each method appends to the public
 * document and returns the builder so calls chain. Ids come from a name-based UUID over a fixed
 * namespace, so a label used in different calls, or later in labelsOf, always resolves to the same
 * id. The builder checks nothing: a reference to a label that was never added simply yields an id
 * that matches no record.
 */
#pragma once

#include "models/AppStateDocument.h"
#include "platform/FileUrl.h"

#include <QDateTime>
#include <QStringList>
#include <QUuid>

namespace kestrum {

// Builds state documents for fixtures, naming every record by a short label: the same label
// always gives the same id, so expectations can be written as lists of labels.
class AppStateDocumentBuilder {
public:
    // A version 5 UUID of the label within a fixed namespace: the same label gives the same id in
    // every run and every process.
    static QUuid id(const QString& label) {
        static const QUuid space =
            QUuid::fromString(QStringLiteral("{6f1e3a52-7d0c-4c1b-9a55-2b7f0e9d4c31}"));
        return QUuid::createUuidV5(space, label);
    }

    // 2024-05-01, at the given hour (UTC).
    static QDateTime at(int hour) { return QDateTime(QDate(2024, 5, 1), QTime(hour, 0), Qt::UTC); }

    AppStateDocumentBuilder& repository(const QString& label, const QString& mainWorkspace,
                                        const QStringList& tasks = {}) {
        // Fields in declaration order: id, name, main workspace id, task ids (filled below), and
        // the final flag set to false.
        RepositoryRecord record{id(label), label, id(mainWorkspace), {}, false};
        for (const QString& task : tasks)
            record.taskIds.append(id(task));
        document.repositories.append(record);
        return *this;
    }

    AppStateDocumentBuilder& mainCheckout(const QString& label, const QString& repository,
                                          const QString& path) {
        document.workspaces.append(
            {id(label), id(repository), WorkspaceKind::mainCheckout(), fileUrl(path, true)});
        return *this;
    }

    // Adds two records at once: the task, named by its own label, and its task-kind workspace,
    // which points back at the task id.
    AppStateDocumentBuilder& task(const QString& label, const QString& repository, const QString& workspace,
                                  const QString& path, const QString& branch = QStringLiteral("task/work")) {
        document.tasks.append({id(label), id(repository), label, branch, id(workspace)});
        document.workspaces.append(
            {id(workspace), id(repository), WorkspaceKind::task(id(label)), fileUrl(path, true)});
        return *this;
    }

    AppStateDocumentBuilder& session(const QString& label, const QString& workspace,
                                     SessionKind kind = SessionKind::claudeCode, int hour = 9) {
        SessionRecord record;
        record.id = id(label);
        record.workspaceId = id(workspace);
        record.kind = kind;
        // Every built session is stopped and titled by its label, with an agent session id of
        // "agent-" plus the label; label s1 gives agent-s1.
        record.state = SessionState::stopped;
        record.title = label;
        record.createdAt = at(hour);
        record.agentSessionId = u"agent-" + label;
        document.sessions.append(record);
        return *this;
    }

    AppStateDocumentBuilder& observed(const QString& label, const QString& workspace, const QString& root,
                                      bool isHidden = false) {
        document.observedRepositories.append(
            {id(label), id(workspace), fileUrl(root, true), at(8), isHidden});
        return *this;
    }

    AppStateDocument document;
};

// The labels of records, in order, given the labels they may have.
template <typename List, typename IdOf>
QStringList labelsOf(const List& list, const QStringList& candidates, IdOf idOf) {
    QStringList result;
    for (const auto& element : list) {
        QString label = QStringLiteral("?");
        // All candidates are tried, so when several map to the same id the last one wins; an
        // element with no match gets "?", e.g. ids of [a, x] with candidates [a] give [a, ?].
        for (const QString& candidate : candidates) {
            if (AppStateDocumentBuilder::id(candidate) == idOf(element))
                label = candidate;
        }
        result.append(label);
    }
    return result;
}

} // namespace kestrum
