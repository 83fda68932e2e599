#include "platform/MainThread.h"
#include "views/window/ApplicationWide.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QLocale>

#include <clocale>

// Shared entry point of every test program: widget tests need a QApplication and no display.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QApplication app(argc, argv);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    QApplication::setFont(font);
    // What the application installs at start-up, so that widget tests meet it too.
    kestrum::installApplicationWide();
    const int status = RUN_ALL_TESTS();
    // Readings still running in the background must not outlive the objects they were started from.
    kestrum::waitForBackgroundWork(30000);
    return status;
}
