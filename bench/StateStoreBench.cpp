// Times a save and a load of a large state.json and of settings.yaml, beside the same data
// dumped and parsed by nlohmann_json alone. Saves run on the GUI thread after every change.
#include "platform/FileUrl.h"
#include "platform/IsoDate.h"
#include "platform/Uuid.h"
#include "services/stores/AppSettingsStore.h"
#include "services/stores/AppStateStore.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

using namespace kestrum;
using Json = nlohmann::json;

namespace {

// Paths are fixed strings and are never created on disk; only their text is stored. Ids are random
// on each run, while timestamps start from one fixed instant.
AppStateDocument largeDocument() {
    AppStateDocument d;
    const QDateTime start = QDateTime::fromSecsSinceEpoch(1'780'000'000, Qt::UTC);
    for (int r = 0; r < 200; ++r) {
        const QString root = QStringLiteral("/home/someone/Code/project %1").arg(r);
        RepositoryRecord repository{
            QUuid::createUuid(), QStringLiteral("project %1").arg(r), QUuid::createUuid(), {}, r % 3 == 0};
        d.workspaces.append(
            {repository.mainWorkspaceId, repository.id, WorkspaceKind::mainCheckout(), fileUrl(root, true)});
        for (int t = 0; t < 5; ++t) {
            TaskRecord task{QUuid::createUuid(), repository.id, QStringLiteral("Task %1 of %2").arg(t).arg(r),
                            QStringLiteral("feature/task-%1-%2").arg(r).arg(t), QUuid::createUuid()};
            repository.taskIds.append(task.id);
            d.workspaces.append(
                {task.workspaceId, repository.id, WorkspaceKind::task(task.id),
                 fileUrl(QStringLiteral("/home/someone/.local/share/Kestrum/Worktrees/%1-%2").arg(r).arg(t),
                         true)});
            d.tasks.append(task);
        }
        d.repositories.append(repository);
    }
    for (int o = 0; o < 500; ++o) {
        // 500 is below the 1,200 workspaces, so each of the first 500 gets exactly one entry,
        // rooted at its path plus "/vendor/lib".
        const WorkspaceRecord& w = d.workspaces[o % d.workspaces.size()];
        d.observedRepositories.append({QUuid::createUuid(), w.id,
                                       fileUrl(urlPath(w.path) + u"/vendor/lib", true), start.addSecs(o),
                                       o % 7 == 0});
    }
    for (int s = 0; s < 2000; ++s) {
        // Workspaces are taken in turn, so the first 800 hold two sessions and the rest one.
        const WorkspaceRecord& w = d.workspaces[s % d.workspaces.size()];
        SessionRecord session;
        session.id = QUuid::createUuid();
        session.workspaceId = w.id;
        // Kinds rotate in threes. The terminal sessions, s % 3 == 2, number 666 and carry no agent
        // fields; the other 1,334 carry all three.
        session.kind = s % 3 == 0   ? SessionKind::claudeCode
                       : s % 3 == 1 ? SessionKind::codexCLI
                                    : SessionKind::terminal;
        session.title = QStringLiteral("Session %1").arg(s);
        session.createdAt = start.addSecs(60 * s);
        if (session.kind != SessionKind::terminal) {
            session.agentSessionId = QUuid::createUuid().toString(QUuid::WithoutBraces);
            session.agentWorkingDirectory = w.path;
            session.agentTranscriptPath = fileUrl(
                QStringLiteral("/home/someone/.claude/projects/p/%1.jsonl").arg(*session.agentSessionId));
        }
        // True only for the claudeCode kind, matching the condition asJson uses to emit the key.
        session.claudeMouseReportingEnabled = session.kind == SessionKind::claudeCode;
        d.sessions.append(session);
    }
    return d;
}

std::string text(const QString& s) {
    return s.toStdString();
}

// The same data as a plain nlohmann document, for the comparison.
Json asJson(const AppStateDocument& d) {
    // nlohmann's default object is a sorted map, so keys are dumped in alphabetical order whatever
    // order they are inserted in.
    Json root = Json::object();
    root["schemaVersion"] = d.schemaVersion;
    for (const auto& r : d.repositories) {
        Json ids = Json::array();
        for (const auto& id : r.taskIds)
            ids.push_back(text(uuidText(id)));
        // operator[] creates a null member for a missing key, and push_back turns it into an
        // array. A document with no entries of some kind therefore gets no key for it at all.
        root["repositories"].push_back({{"id", text(uuidText(r.id))},
                                        {"isCollapsed", r.isCollapsed},
                                        {"mainWorkspaceID", text(uuidText(r.mainWorkspaceId))},
                                        {"name", text(r.name)},
                                        {"taskIDs", ids}});
    }
    for (const auto& t : d.tasks)
        root["tasks"].push_back({{"branch", text(t.branch)},
                                 {"id", text(uuidText(t.id))},
                                 {"name", text(t.name)},
                                 {"repositoryID", text(uuidText(t.repositoryId))},
                                 {"workspaceID", text(uuidText(t.workspaceId))}});
    for (const auto& w : d.workspaces) {
        // A task workspace nests its task id under "task"; any other kind becomes an empty
        // "mainCheckout" object.
        Json kind = w.kind.taskId() ? Json{{"task", {{"taskID", text(uuidText(*w.kind.taskId()))}}}}
                                    : Json{{"mainCheckout", Json::object()}};
        root["workspaces"].push_back({{"id", text(uuidText(w.id))},
                                      {"kind", kind},
                                      {"path", text(urlText(w.path))},
                                      {"repositoryID", text(uuidText(w.repositoryId))}});
    }
    for (const auto& o : d.observedRepositories)
        root["observedRepositories"].push_back({{"id", text(uuidText(o.id))},
                                                {"isHidden", o.isHidden},
                                                {"lastObservedAt", text(isoDateText(o.lastObservedAt))},
                                                {"root", text(urlText(o.root))},
                                                {"workspaceID", text(uuidText(o.workspaceId))}});
    for (const auto& s : d.sessions) {
        Json session{{"createdAt", text(isoDateText(s.createdAt))},
                     {"id", text(uuidText(s.id))},
                     {"kind", text(sessionKindText(s.kind))},
                     {"title", text(s.title)},
                     {"workspaceID", text(uuidText(s.workspaceId))}};
        // Optional members are written only when present, so terminal sessions get none of the
        // three agent keys.
        if (s.agentSessionId)
            session["agentSessionID"] = text(*s.agentSessionId);
        if (s.agentWorkingDirectory)
            session["agentWorkingDirectory"] = text(urlText(*s.agentWorkingDirectory));
        if (s.agentTranscriptPath)
            session["agentTranscriptPath"] = text(urlText(*s.agentTranscriptPath));
        if (s.kind == SessionKind::claudeCode)
            session["claudeMouseReportingEnabled"] = s.claudeMouseReportingEnabled;
        root["sessions"].push_back(session);
    }
    return root;
}

// Runs the jobs in turn, round after round, so that a busy machine slows all of them alike;
// answers each job's median in milliseconds.
std::vector<double> medianMs(int rounds, const std::vector<std::function<void()>>& jobs) {
    std::vector<std::vector<double>> times(jobs.size());
    // One untimed call per job first, so first-use costs such as allocation and file creation stay
    // out of the medians.
    for (const auto& job : jobs)
        job(); // warm up
    for (int round = 0; round < rounds; ++round) {
        // Within each round the jobs run in list order, each timed alone, so a slow spell affects
        // every job in that round.
        for (size_t j = 0; j < jobs.size(); ++j) {
            const auto start = std::chrono::steady_clock::now();
            jobs[j]();
            times[j].push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
    }
    std::vector<double> medians;
    for (auto& t : times) {
        std::sort(t.begin(), t.end());
        // Upper middle for an even count; with 31 rounds the median is index 15.
        medians.push_back(t[t.size() / 2]);
    }
    return medians;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const int runs = 31;

    const AppStateDocument document = largeDocument();
    AppStateStore stateStore(fileUrl(dir.filePath(QStringLiteral("state.json"))));
    const Json plain = asJson(document);
    std::string dumped;
    // Every job folds its result into a volatile, so the compiler cannot drop the work as unused.
    // The plain form sink = sink + … avoids compound assignment on a volatile, which C++20
    // deprecates.
    volatile size_t sink = 0;

    // The inputs for decoding and parsing are made once here, so those jobs time only the reading
    // side.
    const QByteArray bytes = AppStateStore::encode(document);
    dumped = plain.dump(2);
    const std::vector<double> state =
        medianMs(runs, {
                           [&] { sink = sink + size_t(AppStateStore::encode(document).size()); },
                           [&] { stateStore.save(document); },
                           [&] { sink = sink + size_t(AppStateStore::decode(bytes).sessions.size()); },
                           [&] { sink = sink + size_t(stateStore.load()->sessions.size()); },
                           [&] { sink = sink + plain.dump(2).size(); },
                           [&] { sink = sink + Json::parse(dumped).size(); },
                       });
    // The indices follow the order of the job list above; reordering the jobs means updating
    // these.
    const double encode = state[0], save = state[1], decode = state[2], load = state[3], dump = state[4],
                 parse = state[5];

    std::printf("state.json: %lld repositories, %lld tasks, %lld workspaces, %lld observed repositories, "
                "%lld sessions, %lld bytes (median of %d runs)\n",
                qlonglong(document.repositories.size()), qlonglong(document.tasks.size()),
                qlonglong(document.workspaces.size()), qlonglong(document.observedRepositories.size()),
                qlonglong(document.sessions.size()), qlonglong(bytes.size()), runs);
    std::printf("  our save (encode + atomic write + fsync) %8.2f ms   target < 20 ms\n", save);
    std::printf("    of which encode                       %8.2f ms\n", encode);
    std::printf("  our load (read + parse + decode)        %8.2f ms\n", load);
    std::printf("    of which decode                       %8.2f ms\n", decode);
    std::printf("  nlohmann_json alone: dump %.2f ms, parse %.2f ms, round trip %.2f ms\n", dump, parse,
                dump + parse);
    // Ratios above 1 mean our code is slower than the library alone. For example, a 6 ms save
    // against a 4 ms dump prints 1.50x.
    std::printf("  our save / nlohmann dump  %.2fx   our encode / nlohmann dump  %.2fx   target <= 1.5x\n",
                save / dump, encode / dump);
    std::printf("  our load / nlohmann parse %.2fx   target <= 1.5x\n", load / parse);
    std::printf("  our save + load / nlohmann round trip %.2fx\n", (save + load) / (dump + parse));

    // Starts from the defaults and fills three text fields, so the text settings the comparison
    // mirrors hold real values.
    AppSettingsDocument settings = AppSettingsDocument::defaultValue();
    settings.terminalInitScript = QStringLiteral("export PATH=\"$HOME/bin:$PATH\"\nalias ll='ls -l'\n");
    settings.taskBranchPrefix = QStringLiteral("feature");
    settings.lastWorkspaceOpenApplicationBundleIdentifier = QStringLiteral("org.gnome.Nautilus");
    AppSettingsStore settingsStore(fileUrl(dir.filePath(QStringLiteral("settings.yaml"))));
    // A hand-built object with the same values, for the library side of the comparison; its keys
    // are written literally rather than derived from settings.
    const Json plainSettings{
        {"schemaVersion", 1},
        {"mainSplit",
         {{"sidebar", 0.1875}, {"workspace", 0.5416666666666666}, {"inspector", 0.2708333333333333}}},
        {"enableTroubleshootingControls", false},
        {"sharedWorkspaceShellHistory", true},
        {"claudeMouseReportingEnabledByDefault", true},
        {"terminalInitScript", text(*settings.terminalInitScript)},
        {"taskBranchPrefix", "feature"},
        {"lastWorkspaceOpenApplicationBundleIdentifier", "org.gnome.Nautilus"},
        {"codexHookTrustNoticeDismissed", false}};
    // The state dump in dumped is no longer needed, so the buffer now holds the settings text the
    // parse job reads.
    dumped = plainSettings.dump(2);
    const QByteArray yaml = AppSettingsStore::encodeYaml(settings);
    // The in-memory steps take microseconds: time a batch of each and divide.
    const int batch = 200;
    auto batched = [&](std::function<void()> step) {
        // The step is copied into the returned job, so it stays valid after this call; batch is a
        // constant captured by value.
        return [step, batch] {
            for (int i = 0; i < batch; ++i)
                step();
        };
    };
    std::vector<double> small = medianMs(
        runs, {
                  [&] { settingsStore.save(settings); },
                  [&] { sink = sink + size_t(settingsStore.load()->schemaVersion); },
                  batched([&] { sink = sink + size_t(AppSettingsStore::encodeYaml(settings).size()); }),
                  batched([&] { sink = sink + size_t(AppSettingsStore::decodeYaml(yaml).schemaVersion); }),
                  batched([&] { sink = sink + plainSettings.dump(2).size(); }),
                  batched([&] { sink = sink + Json::parse(dumped).size(); }),
              });
    // Only jobs 2 to 5 are batched, so only they are divided back to a single call. For example,
    // 200 calls taking 4 ms in all give 0.02 ms; the save and load at 0 and 1 are single calls
    // already.
    for (size_t i = 2; i < small.size(); ++i)
        small[i] /= batch;
    const double settingsSave = small[0], settingsLoad = small[1], settingsEncode = small[2],
                 settingsDecode = small[3], settingsDump = small[4], settingsParse = small[5];
    std::printf("settings.yaml\n");
    std::printf("  our save (encode + atomic write + fsync) %8.3f ms, of which encode %.3f ms\n",
                settingsSave, settingsEncode);
    std::printf("  our load (read + parse + decode)        %8.3f ms, of which parse + decode %.3f ms\n",
                settingsLoad, settingsDecode);
    std::printf("  nlohmann_json alone: dump %.3f ms, parse %.3f ms\n", settingsDump, settingsParse);
    std::printf(
        "  our encode / nlohmann dump %.2fx   our parse + decode / nlohmann parse %.2fx   target <= 1.5x\n",
        settingsEncode / settingsDump, settingsDecode / settingsParse);
    return 0;
}
