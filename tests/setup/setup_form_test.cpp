// The installer window with a stand-in for the person: what it shows, what
// each button does, and the messages in their order.
#include "setup/setup_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStringList>
#include <filesystem>

#include "setup/setup_prompts.h"
#include "tests/setup/distribution.h"
#include "tests/support/temp_folder.h"

namespace {

using mirupon::setup::Form1;
using mirupon::testing::TempFolder;

// Replaces the dialogs. Every message is logged with the title of its parent window. Opening a
// document is logged in the same list as "open <path>", so the order of messages and opening is
// checked. `opens` sets what the opening reports.
class ScriptedPrompts : public mirupon::setup::SetupPrompts {
 public:
  void show_message(QWidget* parent, const QString& text) override {
    captions.append(parent ? parent->windowTitle() : QString());
    messages.append(text);
  }
  bool open_document(const std::string& path) override {
    messages.append(QStringLiteral("open ") + QString::fromStdString(path));
    return opens;
  }
  bool opens = true;
  QStringList messages;
  QStringList captions;
};

// Members are built in declaration order: temp_, then the data home set to temp/home, then the
// prompts, then the form. So the form sees the temporary data home, and prompts_ outlives the form
// that refers to it.
class InstallerWindow : public ::testing::Test {
 protected:
  void SetUp() override { mirupon::testing::write_distribution(dist(), "v1"); }

  std::string dist() const { return temp_ / "dist"; }
  std::string home() const { return temp_ / "home"; }

  TempFolder temp_;
  mirupon::testing::ScopedDataHome data_home_{temp_ / "home"};
  ScriptedPrompts prompts_;
  Form1 form_{dist() + "/", prompts_};
};

const QString kInstalled =
    QStringLiteral("ミルポンをインストールしました。\nスクリーンセーバーの設定は ReadMe の 7 章をご覧ください。");

TEST_F(InstallerWindow, LooksAsDesigned) {
  form_.show();
  EXPECT_EQ(form_.windowTitle(), QStringLiteral("ミルポンのセットアップ"));
  // The window size is fixed, and equal minimum and maximum sizes stop any resizing.
  EXPECT_EQ(form_.size(), QSize(385, 164));
  EXPECT_EQ(form_.minimumSize(), form_.maximumSize()) << "not resizable";
  EXPECT_FALSE(form_.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(form_.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_EQ(form_.Label1->text(),
            QStringLiteral("ミルポンのインストールを開始します。\n「インストール」ボタンを押してください。"));
  EXPECT_EQ(form_.Label1->pos(), QPoint(32, 16));
  EXPECT_EQ(form_.ButtonInst->text(), QStringLiteral("インストール"));
  EXPECT_EQ(form_.ButtonInst->geometry(), QRect(48, 112, 81, 33));
  EXPECT_EQ(form_.ButtonCancel->text(), QStringLiteral("キャンセル"));
  EXPECT_EQ(form_.ButtonCancel->geometry(), QRect(192, 112, 81, 33));
  EXPECT_EQ(form_.Label1->font().pixelSize(), 16);
  EXPECT_TRUE(form_.ButtonInst->font().bold());
  EXPECT_EQ(form_.ButtonInst->font().pixelSize(), 13);

  // What a person sees: pure blue, white letters, green captions.
  const QImage shot = form_.grab().toImage();
  // The grabbed picture is also saved in the working folder for a person to look at.
  shot.save(QStringLiteral("installer-window.png"));
  EXPECT_EQ(shot.pixelColor(5, 5), QColor(0, 0, 255));
  // Counts matching pixels with both edges included, since QRect's bottom and right are its last
  // row and column. For QRect(32, 16, 300, 40) that is 300 × 40 pixels.
  auto count = [&](QRect area, auto wanted) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
      for (int x = area.left(); x <= area.right(); ++x) n += wanted(shot.pixelColor(x, y)) ? 1 : 0;
    }
    return n;
  };
  // Pixels with high red and green mark the white label text, and more than 100 must appear. The
  // second count looks for green caption pixels on the install button.
  EXPECT_GT(count(QRect(32, 16, 300, 40), [](QColor c) { return c.red() > 200 && c.green() > 200; }), 100);
  EXPECT_GT(count(QRect(48, 112, 81, 33), [](QColor c) { return c.green() > 90 && c.red() < 60 && c.blue() < 60; }),
            20);
  // The window must sit horizontally centred within one pixel of a screen-sized rectangle placed
  // at the origin.
  const QRect centred(QPoint(0, 0), form_.screen()->availableGeometry().size());
  EXPECT_LE(std::abs(form_.frameGeometry().center().x() - centred.center().x()), 1);
}

TEST_F(InstallerWindow, APressedInstallButtonLooksDisabled) {
  form_.show();
  auto green_caption_pixels = [&] {
    const QImage shot = form_.grab().toImage();
    int n = 0;
    // The same rectangle as the install button's geometry, here with exclusive upper bounds.
    for (int y = 112; y < 112 + 33; ++y) {
      for (int x = 48; x < 48 + 81; ++x) {
        const QColor c = shot.pixelColor(x, y);
        n += c.green() > 90 && c.red() < 60 && c.blue() < 60 ? 1 : 0;
      }
    }
    return n;
  };
  EXPECT_GT(green_caption_pixels(), 20);
  form_.ButtonInst->setEnabled(false);
  // Once disabled, not one green pixel remains, so the green caption applies only to an enabled
  // button.
  EXPECT_EQ(green_caption_pixels(), 0) << "a disabled button keeps the style's grey caption";
}

TEST_F(InstallerWindow, InstallShowsSuccessThenOpensTheReadMeAndCloses) {
  form_.show();
  // The click runs the whole install before returning. The success message, then the ReadMe opened
  // from the distribution, are all logged by the next line.
  form_.ButtonInst->click();
  EXPECT_EQ(prompts_.messages,
            (QStringList{kInstalled, QStringLiteral("open ") + QString::fromStdString(dist()) + "/ReadMe.txt"}));
  // There is only one caption because only show_message records captions, and the success message
  // uses the window's title.
  EXPECT_EQ(prompts_.captions, QStringList{QStringLiteral("ミルポンのセットアップ")});
  EXPECT_FALSE(form_.isVisible());
  EXPECT_TRUE(std::filesystem::exists(home() + "/Windows/System32/ミルポン.scr"));
}

TEST_F(InstallerWindow, AReadMeThatCannotBeOpenedIsReportedAfterTheSuccess) {
  // The real opener, with the manual missing: no viewer is ever started.
  std::filesystem::remove(dist() + "/ReadMe.txt");
  // Only opening is real here. Its result is not logged, so the list holds just the two messages,
  // and the failure comes after the success.
  struct RealOpener : ScriptedPrompts {
    bool open_document(const std::string& path) override { return mirupon::setup::open_with_xdg_open(path); }
  } prompts;
  Form1 form(dist() + "/", prompts);
  form.show();
  form.ButtonInst->click();
  EXPECT_EQ(prompts.messages, (QStringList{kInstalled, QStringLiteral("「ReadMe」の表示に失敗しました。")}));
  EXPECT_FALSE(form.isVisible());
}

TEST_F(InstallerWindow, WithoutTheSaverTheFailureShowsAndNothingIsOpened) {
  std::filesystem::remove(dist() + "/ミルポン.scr");
  form_.show();
  form_.ButtonInst->click();
  EXPECT_EQ(prompts_.messages, QStringList{QStringLiteral("ミルポンのインストールに失敗しました。")});
  EXPECT_FALSE(form_.isVisible());
  // The install still copies the other files even though the missing saver makes it report
  // failure.
  EXPECT_TRUE(std::filesystem::exists(home() + "/Windows/System32/AquesTalkDa.dll")) << "the rest was copied";
}

TEST_F(InstallerWindow, AnUnwritableSystemFolderShowsTheFailure) {
  // A file where the Windows folder must go makes the target folder impossible to create.
  mirupon::testing::write_bytes(home() + "/Windows", "a file");
  form_.show();
  form_.ButtonInst->click();
  EXPECT_EQ(prompts_.messages, QStringList{QStringLiteral("ミルポンのインストールに失敗しました。")});
}

TEST_F(InstallerWindow, CancelWritesNothing) {
  form_.show();
  const auto before = mirupon::testing::files_below(temp_.path().string());
  form_.ButtonCancel->click();
  EXPECT_FALSE(form_.isVisible());
  EXPECT_TRUE(prompts_.messages.isEmpty());
  EXPECT_EQ(mirupon::testing::files_below(temp_.path().string()), before);
  // Cancelling must not even create the home folder, beyond writing no files.
  EXPECT_FALSE(std::filesystem::exists(home()));
}

}  // namespace

int main(int argc, char** argv) {
  // Set before QApplication is built, so the tests need no display. QApplication takes argc by
  // reference and strips the Qt options it knows before gtest parses the rest.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
