/*
 * Sets up the process before QApplication exists, then shows one window and returns the event
 * loop's exit code.
 */
#include "files/speechfiles.h"
#include "ui/vuderid.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    speechfiles::setUpProcess();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vuderid"));
    QApplication::setApplicationVersion(QStringLiteral(VUDERID_VERSION));

    Vuderid window;
    window.show();
    return QApplication::exec();
}
