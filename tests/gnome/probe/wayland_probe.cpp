// A Wayland client for the GNOME desktop tests: a full-screen window of one colour with a
// marker of a second colour over the second quarter of each side (from W/4, H/4 to W/2, H/2,
// rounded down), that writes every pointer, wheel and key event it receives as a line on its standard output,
// and the text typed so far on each Return:
//   ready W H              the window is shown at W x H
//   press X Y BUTTON       release X Y BUTTON       (BUTTON: left, right, middle)
//   wheel DX DY            angle delta in eighths of a degree (120 a notch)
//   key TEXT               a key with text (TEXT in hexadecimal UTF-8)
//   line TEXT              Return pressed: the text typed since the last one (hexadecimal)
// A middle click swaps the two colours, so that a test can make the screen change.
// Usage: wayland_probe BACKGROUND MARKER   (colours as RRGGBB)
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>

#include <cstdio>
#include <utility>

namespace {

const char* buttonName(Qt::MouseButton button)
{
    switch (button) {
    case Qt::LeftButton: return "left";
    case Qt::RightButton: return "right";
    case Qt::MiddleButton: return "middle";
    default: return "other";
    }
}

void say(const QString& line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

class Probe final : public QWidget {
public:
    Probe(QColor background, QColor marker) : background_(background), marker_(marker) { setCursor(Qt::BlankCursor); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), background_);
        painter.fillRect(QRect(QPoint(width() / 4, height() / 4), QPoint(width() / 2 - 1, height() / 2 - 1)), marker_);
        if (!readySaid_) {
            readySaid_ = true;
            // Said after the first paint has gone to the compositor.
            QTimer::singleShot(200, this, [this] { say(QStringLiteral("ready %1 %2").arg(width()).arg(height())); });
        }
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        sayButton("press", e);
        if (e->button() == Qt::MiddleButton) {
            std::swap(background_, marker_);
            update();
        }
    }
    void mouseReleaseEvent(QMouseEvent* e) override { sayButton("release", e); }
    void wheelEvent(QWheelEvent* e) override
    {
        say(QStringLiteral("wheel %1 %2").arg(e->angleDelta().x()).arg(e->angleDelta().y()));
    }
    void keyPressEvent(QKeyEvent* e) override
    {
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            say(QStringLiteral("line ") + QString::fromLatin1(typed_.toUtf8().toHex()));
            typed_.clear();
            return;
        }
        if (!e->text().isEmpty()) {
            typed_ += e->text();
            say(QStringLiteral("key ") + QString::fromLatin1(e->text().toUtf8().toHex()));
        }
    }

private:
    void sayButton(const char* what, QMouseEvent* e)
    {
        const QPoint p = e->position().toPoint();
        say(QStringLiteral("%1 %2 %3 %4").arg(what).arg(p.x()).arg(p.y()).arg(buttonName(e->button())));
    }

    QColor background_;
    QColor marker_;
    QString typed_;
    bool readySaid_ = false;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    const QString background = argc > 1 ? QString::fromLatin1(argv[1]) : QStringLiteral("3366cc");
    const QString marker = argc > 2 ? QString::fromLatin1(argv[2]) : QStringLiteral("ffcc00");
    Probe probe(QColor(QStringLiteral("#") + background), QColor(QStringLiteral("#") + marker));
    probe.showFullScreen();
    return application.exec();
}
