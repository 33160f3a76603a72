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
    // A speech file handed over by Explorer's "Open with", or dropped onto the program.
    window.openFromCommandLine(QCoreApplication::arguments());
    return QApplication::exec();
}
