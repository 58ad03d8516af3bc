// The floor the start of the program is measured against: a Qt Widgets program that shows
// one window of the start window's size with one line of text, and nothing else.
//
//   bare_window [--translation=NAME]
//
// With --translation it first loads and installs Qt's own translation NAME (qt_ru, say) from
// Qt's translations folder, to tell what a translation costs the start.
#include <QApplication>
#include <QLabel>
#include <QLibraryInfo>
#include <QTranslator>
#include <QWidget>

#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QTranslator translator;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--translation=", 14) == 0) {
            if (!translator.load(QString::fromLocal8Bit(argv[i] + 14),
                                 QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
                std::fprintf(stderr, "bare_window: no translation %s\n", argv[i] + 14);
                return 1;
            }
            QCoreApplication::installTranslator(&translator);
        }
    }
    QWidget window;
    window.setFixedSize(481, 354);
    QLabel label(QStringLiteral("Программа электронного анкетирования"), &window);
    label.move(16, 16);
    window.show();
    return app.exec();
}
