// The program quillon itself, run as a child process on the offscreen
// platform with its own settings and runtime folders.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>

#include "gui/color_static.h"
#include "gui/smooth_progress_bar.h"
#include "quillon_version.h"
#include "tests/gui/window_rig.h"

namespace quillon::guitest {
namespace {

class Program : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(config_.isValid());
        ASSERT_TRUE(runtime_.isValid());
    }

    void TearDown() override
    {
        for (auto& process : processes_) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
    }

    QProcess& start(const QStringList& arguments, const QString& configHome = {})
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome.isEmpty() ? config_.path() : configHome);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(QStringLiteral(QUILLON_PROGRAM), arguments);
        processes_.push_back(std::move(process));
        return *processes_.back();
    }

    // A running copy is ready for the next start once it listens.
    bool waitUntilListening(QProcess& process)
    {
        const QString socket = runtime_.filePath(QStringLiteral("quillon.socket"));
        return spinUntil([&] { return QFile::exists(socket) || process.state() == QProcess::NotRunning; }, 20000) &&
               process.state() == QProcess::Running;
    }

    QTemporaryDir config_;
    QTemporaryDir runtime_;
    std::vector<std::unique_ptr<QProcess>> processes_;
};

QColor pixel(const QImage& image, int x, int y)
{
    return image.pixelColor(x, y);
}

TEST_F(Program, ScreenshotShowsTheWindowAsTheTemplateLaysItOut)
{
    const QString file = runtime_.filePath(QStringLiteral("window.png"));
    QProcess& quillon = start({QStringLiteral("--screenshot"), file});
    ASSERT_TRUE(quillon.waitForFinished(60000));
    ASSERT_EQ(quillon.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(quillon.exitCode(), 0);

    QImage shot(file);
    ASSERT_FALSE(shot.isNull());
    shot = shot.convertToFormat(QImage::Format_RGB32);

    // The same window in this process tells where each control must be.
    WindowRig rig(outdatedTiltLogger(), {std::nullopt});
    const MainWindow& w = *rig.window;
    ASSERT_EQ(shot.size(), w.size());

    QSet<QRgb> colours;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            colours.insert(shot.pixel(x, y));
    EXPECT_GT(colours.size(), 20) << "the picture is blank";

    // The status area: white below its three lines of text.
    const QRect status = w.statusArea()->geometry();
    EXPECT_EQ(pixel(shot, status.right() - 2, status.bottom() - 2), QColor(Qt::white));
    EXPECT_EQ(pixel(shot, status.left() + 1, status.bottom() - 1), QColor(Qt::white));
    // Dark text at its top left.
    bool text = false;
    for (int y = status.top(); y < status.top() + 20; ++y)
        for (int x = status.left(); x < status.left() + 20; ++x)
            text = text || pixel(shot, x, y).lightness() < 80;
    EXPECT_TRUE(text);

    // The model field: white, "- - -" in dark blue in its middle.
    const QRect model = w.modelField()->geometry();
    EXPECT_EQ(pixel(shot, model.left() + 1, model.top() + 1), QColor(Qt::white));
    bool blue = false;
    for (int x = model.left(); x <= model.right(); ++x)
        for (int y = model.top(); y <= model.bottom(); ++y) {
            const QColor c = pixel(shot, x, y);
            blue = blue || (c.blue() > 90 && c.red() < 90 && c.green() < 90);
        }
    EXPECT_TRUE(blue);

    // The progress bar: a dark border round an empty inside.
    const QRect bar = w.progressBar()->geometry();
    const QColor face = w.palette().color(QPalette::Button);
    EXPECT_LT(pixel(shot, bar.left(), bar.center().y()).lightness(), face.lightness());
    EXPECT_LT(pixel(shot, bar.right(), bar.center().y()).lightness(), face.lightness());
    EXPECT_EQ(pixel(shot, bar.center().x(), bar.center().y()), face);
    EXPECT_EQ(pixel(shot, bar.left() + 2, bar.center().y()), face);

    // Exit and Download stand out: light top-left edge, dark bottom-right.
    for (const QPushButton* button : {w.exitButton(), w.downloadButton()}) {
        const QRect r = button->geometry();
        EXPECT_GT(pixel(shot, r.left() + 1, r.top() + 1).lightness(),
                  pixel(shot, r.right() - 1, r.bottom() - 1).lightness() + 40)
            << qPrintable(button->text());
    }
}

// The version and a usage error come before any platform starts: nothing
// else is printed, not even with no XDG_RUNTIME_DIR and no display.
TEST_F(Program, VersionAndUsageErrorsPrintTheirLinesOnly)
{
    const struct {
        QStringList arguments;
        int status;
        QString out;
        QString err;
    } cases[] = {
        {{QStringLiteral("--version")}, 0, QStringLiteral("quillon %1\n").arg(QLatin1String(kVersion)), {}},
        {{QStringLiteral("-v")}, 0, QStringLiteral("quillon %1\n").arg(QLatin1String(kVersion)), {}},
        {{QStringLiteral("--bogus"), QStringLiteral("--version")},
         2,
         {},
         QStringLiteral("quillon: Unknown option 'bogus'.\nTry 'quillon --help' for the options.\n")},
        {{QStringLiteral("extra")},
         2,
         {},
         QStringLiteral("quillon: unexpected argument 'extra'\nTry 'quillon --help' for the options.\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(qPrintable(c.arguments.join(QLatin1Char(' '))));
        QProcess quillon;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config_.path());
        quillon.setProcessEnvironment(env);
        quillon.start(QStringLiteral(QUILLON_PROGRAM), c.arguments);
        ASSERT_TRUE(quillon.waitForFinished(60000));
        EXPECT_EQ(quillon.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(quillon.exitCode(), c.status);
        EXPECT_EQ(QString::fromLocal8Bit(quillon.readAllStandardOutput()), c.out);
        EXPECT_EQ(QString::fromLocal8Bit(quillon.readAllStandardError()), c.err);
    }
}

TEST_F(Program, SecondStartExitsAndACrashedCopyLeavesNothingBehind)
{
    QProcess& first = start({});
    ASSERT_TRUE(waitUntilListening(first));

    // The second start is given a settings home of its own, so that what it
    // writes (it must write nothing) cannot hide among the first's files.
    QTemporaryDir secondConfig;
    ASSERT_TRUE(secondConfig.isValid());
    QProcess& second = start({}, secondConfig.path());
    ASSERT_TRUE(second.waitForFinished(20000)) << "the second copy kept running";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);
    const QStringList written = QDir(secondConfig.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    EXPECT_TRUE(written.isEmpty()) << qPrintable(written.join(QLatin1Char(' ')));

    // The first copy dies without cleaning up: its lock file and socket
    // stay. The next start must run all the same, and answer the one after.
    first.kill();
    ASSERT_TRUE(first.waitForFinished(10000));
    QProcess& third = start({});
    EXPECT_FALSE(third.waitForFinished(2000)) << "the third copy did not take over";
    ASSERT_EQ(third.state(), QProcess::Running);
    QProcess& fourth = start({});
    EXPECT_TRUE(fourth.waitForFinished(20000));
    EXPECT_EQ(third.state(), QProcess::Running);
}

} // namespace
} // namespace quillon::guitest
