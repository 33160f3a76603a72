#include "files/speechfiles.h"
#include "ui/vuderid.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    speechfiles::setUpProcess();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vuderid"));
    QApplication::setApplicationVersion(QStringLiteral(VUDERID_VERSION));

    // The window says when it is closed and its speeches have returned: a
    // quit posted when the last window closes could be taken by the event
    // loop of a speech's pause and lost.
    QApplication::setQuitOnLastWindowClosed(false);
    Vuderid window;
    QObject::connect(&window, &Vuderid::closedDown, &app, [] { QApplication::exit(0); });
    window.show();
    return QApplication::exec();
}
