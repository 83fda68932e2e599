#include "app/KestrumApp.h"
#include "platform/DescriptorLimit.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    kestrum::raiseDescriptorLimit();
    QApplication application(argc, argv);
    kestrum::KestrumApp::prepareApplication();
    kestrum::KestrumApp kestrum;
    return kestrum.run();
}
