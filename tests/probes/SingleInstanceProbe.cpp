// A launch's claim on a data folder (first argument) with its runtime folder (second), as kestrum's
// entry makes it. Prints the outcome on a line ("owner", "handed-over", "not-answering", "failed");
// an owner then stays and prints "activated" for each later launch that hands over to it.
// With a further argument "child", an owner first starts a long `sleep` and prints "child <pid>"; with
// "answer-wait=<ms>", a later launch waits that long for the owner's answer (3 s otherwise).
#include "app/SingleInstance.h"

#include <QCoreApplication>
#include <QProcess>

#include <cstdio>

namespace {

void say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    if (argc < 3 || argc > 5)
        return 2;
    bool startChild = false;
    std::chrono::milliseconds answerWait = std::chrono::seconds(3);
    for (int index = 3; index < argc; ++index) {
        const QByteArray argument(argv[index]);
        if (argument == "child")
            startChild = true;
        else if (argument.startsWith("answer-wait="))
            answerWait = std::chrono::milliseconds(argument.mid(12).toLongLong());
        else
            return 2;
    }
    kestrum::SingleInstance instance(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
    switch (instance.claim(answerWait)) {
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
    QProcess child;
    if (startChild) {
        child.start(QStringLiteral("sleep"), {QStringLiteral("600")});
        if (!child.waitForStarted())
            return 3;
        say(QByteArray("child " + QByteArray::number(child.processId())).constData());
    }
    return QCoreApplication::exec();
}
