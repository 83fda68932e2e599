// A launch's claim on a data folder (first argument) with its runtime folder (second), as kestrum's
// entry makes it. Prints the outcome on a line ("owner", "handed-over", "not-answering", "failed");
// an owner that moved something out of the lock file's place then prints "notice <text>", and stays,
// printing "activated" for each later launch that hands over to it.
// Further arguments: "child" (an owner first starts a long `sleep` and prints "child <pid>");
// "answer-wait=<ms>" (a later launch waits that long for the owner's answer, 3 s otherwise);
// "exit-wait=<ms>" (how long a later launch waits for an owner on its exit road to end);
// "exit-road=<ms>" (an owner ends its event loop when its standard input closes, then takes that long
// to end, as the application's exit road does; it prints "exit-road" as that begins).
#include "app/SingleInstance.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSocketNotifier>
#include <QThread>

#include <cstdio>
#include <cstring>
#include <optional>

#include <unistd.h>

namespace {

void say(const QByteArray& line) {
    std::printf("%s\n", line.constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    if (argc < 3)
        return 2;
    bool startChild = false;
    std::chrono::milliseconds answerWait = std::chrono::seconds(3);
    std::chrono::milliseconds exitWait = std::chrono::seconds(40);
    std::optional<std::chrono::milliseconds> exitRoad;
    for (int index = 3; index < argc; ++index) {
        const QByteArray argument(argv[index]);
        const auto value = [&](const char* name) {
            return std::chrono::milliseconds(argument.mid(qsizetype(std::strlen(name))).toLongLong());
        };
        if (argument == "child")
            startChild = true;
        else if (argument.startsWith("answer-wait="))
            answerWait = value("answer-wait=");
        else if (argument.startsWith("exit-wait="))
            exitWait = value("exit-wait=");
        else if (argument.startsWith("exit-road="))
            exitRoad = value("exit-road=");
        else
            return 2;
    }
    kestrum::SingleInstance instance(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
    switch (instance.claim(answerWait, exitWait)) {
    case kestrum::SingleInstance::Claim::owner:
        break;
    case kestrum::SingleInstance::Claim::handedOver:
        say("handed-over");
        return 0;
    case kestrum::SingleInstance::Claim::ownerNotAnswering:
        say("not-answering");
        return 1;
    case kestrum::SingleInstance::Claim::failed:
        say("failed");
        return 1;
    }
    QObject::connect(&instance, &kestrum::SingleInstance::activationRequested, [] { say("activated"); });
    say("owner");
    if (!instance.notice().isEmpty())
        say("notice " + instance.notice().toUtf8());
    QProcess child;
    if (startChild) {
        child.start(QStringLiteral("sleep"), {QStringLiteral("600")});
        if (!child.waitForStarted())
            return 3;
        say("child " + QByteArray::number(child.processId()));
    }
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    if (exitRoad) {
        QObject::connect(&input, &QSocketNotifier::activated, [] {
            char byte;
            if (::read(STDIN_FILENO, &byte, 1) <= 0)
                QCoreApplication::quit();
        });
    } else {
        input.setEnabled(false);
    }
    const int status = QCoreApplication::exec();
    if (exitRoad) {
        say("exit-road");
        QThread::msleep(static_cast<unsigned long>(exitRoad->count()));
    }
    return status;
}
