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
    // A speech file handed over by Explorer's "Open with", or dropped onto the program.
    window.openFromCommandLine(QCoreApplication::arguments());
    return QApplication::exec();
}
