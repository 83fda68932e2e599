#include "app/KestrumApp.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    kestrum::KestrumApp::prepareApplication();
    kestrum::KestrumApp kestrum;
    return kestrum.run();
}
