// The floor of the window bench: a minimal Qt Widgets window, a few labels and buttons,
// shown the way the two programs show theirs (centred, the configurator's size) and
// reporting through the same probe. Its "Switch" button swaps the texts between two
// languages, as a reference for the language switch.
#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QWidget>
#include <array>
#include <cstdio>
#include <string_view>

#include "common/programinfo.h"
#include "desktop/frameprobe.h"

int main(int argc, char** argv)
{
    if (kmx::versionRequested(argc, argv))
        return kmx::printVersion("bench_window_floor");
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--help") {
            std::printf("usage: bench_window_floor\n"
                        "  The floor window of bench_window_start: a minimal Qt Widgets window\n"
                        "  that reports its frames through KMX_FRAME_PROBE_FD. Needs a display.\n");
            return 0;
        }
    QApplication app(argc, argv);
    kmx::installFrameProbe();

    QWidget window;
    window.setWindowTitle("floor");
    window.setFixedSize(727, 587);
    auto* grid = new QGridLayout(&window);
    const std::array<std::array<const char*, 2>, 4> texts = {
        {{"Адрес", "Address"}, {"Порт", "Port"}, {"Логин", "Login"}, {"Пароль", "Password"}}};
    std::array<QLabel*, texts.size()> labels{};
    for (std::size_t i = 0; i < texts.size(); ++i) {
        labels[i] = new QLabel(QString::fromUtf8(texts[i][0]));
        grid->addWidget(labels[i], int(i), 0);
    }
    auto* ok = new QPushButton("OK");
    auto* swap = new QPushButton("Switch");
    swap->setObjectName("SwitchButton");
    grid->addWidget(ok, int(texts.size()), 0);
    grid->addWidget(swap, int(texts.size()), 1);
    bool english = false;
    QObject::connect(swap, &QPushButton::clicked, [&] {
        english = !english;
        for (std::size_t i = 0; i < texts.size(); ++i)
            labels[i]->setText(QString::fromUtf8(texts[i][english ? 1 : 0]));
    });
    if (const QScreen* screen = app.primaryScreen())
        window.move(screen->availableGeometry().center() - window.rect().center());
    window.show();
    return app.exec();
}
