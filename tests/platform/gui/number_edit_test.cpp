// Numbers typed into edits: read within a field's range whatever was typed, and the edit made to
// show the value in effect when the user ends the edit with Enter or by leaving it.
#include "platform/gui/number_edit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

namespace platform {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(ReadTypedNumber, ReadsTheLeadingNumberAndClampsItToTheRange) {
  struct Case {
    const char* text;
    double low, high, expected;
  };
  const Case cases[] = {
      {"12", -100, 100, 12},        {"  -12.5xyz", -100, 100, -12.5},
      {"+3", -100, 100, 3},         {".5", -100, 100, 0.5},
      {"2.5e1", -100, 100, 25},     {"1e308", -100, 100, 100},
      {"1e309", -kInf, kInf, kInf},                            // beyond double: the range's end
      {"-1e309", -100, 100, -100},  {"1e-400", -100, 100, 0},  // too small for double: 0
      {"0.0000e500", -100, 100, 0}, {"2147483648", 1, 65535, 65535},
      {"abc", 1, 65535, 1},  // not a number: 0, then the range
      {"", -100, 100, 0},           {"-", -100, 100, 0},
      {"0x10", -100, 100, 0},  // no hexadecimal: the 0 before the x
      {"inf", -100, 100, 0},        {"nan", -100, 100, 0},
      {"1,5", -100, 100, 1},  // the point is the decimal mark in every locale
  };
  for (const Case& c : cases)
    EXPECT_EQ(ReadTypedNumber(c.text, c.low, c.high), c.expected) << c.text;
}

TEST(ReadTypedInteger, TruncatesTowardZeroWithinTheRange) {
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  EXPECT_EQ(ReadTypedInteger("9.9", 0, 100), 9);
  EXPECT_EQ(ReadTypedInteger("-9.9", -100, 100), -9);
  EXPECT_EQ(ReadTypedInteger("2147483648", kMin, kMax), kMax);
  EXPECT_EQ(ReadTypedInteger("-99999999999", kMin, kMax), kMin);
  EXPECT_EQ(ReadTypedInteger("1e308", 1, 65535), 65535);
  EXPECT_EQ(ReadTypedInteger("abc", 1, 65535), 1);
}

// A field that takes each change as the user types it, clamped to 1 .. 50.
class Field : public QWidget {
 public:
  Field() {
    auto* layout = new QVBoxLayout(this);
    edit = new QLineEdit(this);
    other = new QLineEdit(this);
    layout->addWidget(edit);
    layout->addWidget(other);
    QObject::connect(edit, &QLineEdit::textChanged, this, [this](const QString& text) {
      ++changes;
      value = ReadTypedInteger(text.toStdString(), 1, 50);
    });
    ShowValueInEffectWhenEditEnds(edit, [this, alive = alive] {
      if (!*alive) {
        ADD_FAILURE() << "the value was asked of a field that is going away";
        return std::string();
      }
      return std::to_string(value);
    });
  }
  ~Field() override { *alive = false; }
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
  QLineEdit* edit;
  QLineEdit* other;
  int value = 5;
  int changes = 0;
};

TEST(ShowValueInEffectWhenEditEnds, EnterAndLeavingTheEditShowTheValueInEffect) {
  int argc = 1;
  char name[] = "vx_number_edit_test";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  Field field;
  field.show();
  QApplication::setActiveWindow(&field);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&field));

  // Enter ends the edit.
  field.edit->setFocus();
  QTest::keyClicks(field.edit, "2147483648");
  EXPECT_EQ(field.value, 50);
  EXPECT_EQ(field.edit->text().toStdString(), "2147483648");  // while typing, as typed
  QTest::keyClick(field.edit, Qt::Key_Return);
  EXPECT_EQ(field.edit->text().toStdString(), "50");
  EXPECT_EQ(field.value, 50);

  // Leaving the edit ends it too; showing the value is not a change of the field.
  field.edit->selectAll();
  QTest::keyClicks(field.edit, "abc");
  EXPECT_EQ(field.value, 1);
  const int changes = field.changes;
  field.other->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return field.other->hasFocus(); }, 5000));
  EXPECT_EQ(field.edit->text().toStdString(), "1");
  EXPECT_EQ(field.changes, changes);

  // A number the field takes stays as typed.
  field.edit->setFocus();
  field.edit->selectAll();
  QTest::keyClicks(field.edit, "07");
  QTest::keyClick(field.edit, Qt::Key_Enter);
  EXPECT_EQ(field.value, 7);
  EXPECT_EQ(field.edit->text().toStdString(), "7");

  // A field closed while its edit has the focus: the edit loses it as the field's widgets go,
  // after the field itself is gone.
  auto* closing = new Field;
  closing->show();
  QApplication::setActiveWindow(closing);
  ASSERT_TRUE(QTest::qWaitForWindowActive(closing));
  closing->edit->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return closing->edit->hasFocus(); }, 5000));
  QTest::keyClicks(closing->edit, "9");
  delete closing;
}

}  // namespace
}  // namespace platform
