#include "app/KestrumApp.h"
#include "app/SingleInstance.h"
#include "platform/AppPaths.h"
#include "platform/DescriptorLimit.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>

namespace {

// The end of a launch that found its data folder owned by a process that does not answer, or that
// could not take the folder at all: said where the user sees it, and nothing read or written.
int refuseLaunch(const QString& text) {
    std::fprintf(stderr, "kestrum: %s\n", qPrintable(text));
    QMessageBox::warning(nullptr, QStringLiteral("Kestrum"), text);
    return 1;
}

} // namespace

int main(int argc, char* argv[]) {
    kestrum::raiseDescriptorLimit();
    QApplication application(argc, argv);
    kestrum::KestrumApp::prepareApplication();

    kestrum::SingleInstance instance(kestrum::AppPaths::applicationSupport(), kestrum::AppPaths::temporary());
    switch (instance.claim()) {
    case kestrum::SingleInstance::Claim::owner:
        break;
    case kestrum::SingleInstance::Claim::handedOver:
        return 0;
    case kestrum::SingleInstance::Claim::ownerNotAnswering:
        return refuseLaunch(QStringLiteral("Kestrum is already running and does not answer. Try again "
                                           "when it has quit."));
    case kestrum::SingleInstance::Claim::failed:
        return refuseLaunch(QStringLiteral("Kestrum cannot start: ") + instance.problem());
    }

    kestrum::KestrumApp kestrum;
    QObject::connect(&instance, &kestrum::SingleInstance::activationRequested, &kestrum,
                     &kestrum::KestrumApp::showWindowForLaterLaunch);
    if (!instance.notice().isEmpty())
        kestrum.state().reportLaunchRecovery(instance.notice());
    return kestrum.run();
}
