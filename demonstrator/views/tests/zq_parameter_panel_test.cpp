// The QML parameter panel over a hand-filled DataContainer: tabs, the seven editors, validated
// fields, the text-length limiter, the tool-tip marquee and undo and redo, driven by real mouse
// and key events on the QQuickWidget.

#include "zq/views/zq_parameter_panel.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

#include "zq/demonstrator_test/zq_gui_test.h"
#include "zq/models/zq_data_container.h"
#include "zq/views/zq_start_up.h"
#include "zq_panel_driver.h"

using namespace zq_test;
using zq::demonstrator_test::grabScreen;
using T = DataContainer::EParameterType;

namespace {

// Rows of the hand-filled panel; the ids are the row numbers (row 0 is a group).
enum ERow {
  CaptureGroup,
  Laser,
  Gain,
  Exposure,
  Scale,
  Mode,
  Locked,
  Reversed,
  TextsGroup,
  Name,
  Notes,
  Mystery,
  Rows
};

DataContainer::SContainerParameter row(int aCategory, int aId, const char* aLabel, int aType,
                                       const QString& aValue, double aMin = 0, double aMax = 0,
                                       double aStep = 1, bool aEditable = true) {
  DataContainer::SContainerParameter p;
  p.categoryId = aCategory;
  p.id = aId;
  p.label = QString::fromLatin1(aLabel);
  p.type = aType;
  p.value = aValue;
  p.valueMin = aMin;
  p.valueMax = aMax;
  p.stepSize = aStep;
  p.editable = aEditable;
  return p;
}

void fill(DataContainer& aPanel) {
  const int general = aPanel.addCategory(QStringLiteral("general"));
  const int texts = aPanel.addCategory(QStringLiteral("texts and more"));
  aPanel.addGroup(general, QStringLiteral("Capture Parameters"));
  aPanel.addParameter(row(general, Laser, "Laser", T::Bool, "5"));
  aPanel.addParameter(row(general, Gain, "Gain", T::Int32, "3", 0, 7));
  aPanel.addParameter(row(general, Exposure, "Exposure", T::Int32, "20", 10, 100, 5));
  aPanel.addParameter(row(general, Scale, "Scale", T::Double, "2.5", 0, 10, 0.5));
  auto mode = row(general, Mode, "Mode", T::Enum, "1");
  mode.enumEntries = QStringList{"Off", "Once", "Always"};
  aPanel.addParameter(mode);
  aPanel.addParameter(row(general, Locked, "Locked", T::Bool, "1", 0, 0, 1, false));
  aPanel.addParameter(row(general, Reversed, "Reversed", T::Int32, "15", 20, 10));
  aPanel.addGroup(texts, QStringLiteral("Texts"));
  aPanel.addParameter(row(texts, Name, "Name", T::String, "sensor one"));
  aPanel.addParameter(row(texts, Notes, "Notes", T::LongString, "first line"));
  aPanel.addParameter(row(texts, Mystery, "Mystery", T::Unknown, ""));
  aPanel.getParameterTooltip()[Gain] = QStringLiteral("Set the gain value");
  aPanel.setParameterValueLast(aPanel.getParameterValue());
}

// What the parameter mapping does after it applied the rows: record them as the last applied.
void applyLikeTheMapping(DataContainer& aPanel) {
  for (int row = 0; row < aPanel.getParameterAmount(); ++row) {
    if (aPanel.getParameterValue()[row] != aPanel.getParameterValueLast()[row]) {
      (void)aPanel.setParameterValueLast(aPanel.getParameterId(row),
                                         aPanel.getParameterValue()[row]);
    }
  }
}

}  // namespace

class ParameterPanelTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<QmlWarnings> mWarnings;
  std::unique_ptr<DataContainer> mModel;
  std::unique_ptr<PanelHost> mHost;
  std::unique_ptr<ParameterPanel> mPanel;

  QQuickItem* editor(int aRow) { return editorOf(*mPanel, aRow); }
  QQuickItem* tab(int aIndex) {
    return childNamed(rootOf(*mPanel), QStringLiteral("tab%1").arg(aIndex));
  }
  int currentTab() {
    return childNamed(rootOf(*mPanel), QStringLiteral("tabBar"))->property("currentIndex").toInt();
  }
  QString value(int aRow) { return mModel->getParameterValue()[aRow]; }

 private slots:
  void init() {
    mWarnings = std::make_unique<QmlWarnings>();
    mModel = std::make_unique<DataContainer>();
    fill(*mModel);
    connect(mModel.get(), &DataContainer::parameterValueChanged, mModel.get(),
            [this] { applyLikeTheMapping(*mModel); });
    mHost = std::make_unique<PanelHost>(700);
    mPanel = std::make_unique<ParameterPanel>(mHost.get(), mModel.get());
    mPanel->resize(310, 700);
    mPanel->show();
    QVERIFY(QTest::qWaitForWindowExposed(mPanel.get()));
    // Keys reach the QML items only through the focused widget of an active window.
    mPanel->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(mPanel.get()));
    QCOMPARE(mPanel->status(), QQuickWidget::Ready);
    QVERIFY(waitForPanel(*mPanel, Rows));
  }

  void cleanup() {
    mPanel.reset();
    mHost.reset();
    mModel.reset();
    const QStringList warnings = QmlWarnings::sRecorded();
    mWarnings.reset();
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
  }

  // Each tab shows its own parameters in list order, each with the editor of its type; a type
  // without an editor keeps its label and says so on the console.
  void eachTabShowsItsOwnParametersWithTheEditorOfTheirType() {
    grabScreen(QStringLiteral("parameter_panel_general"));
    QCOMPARE(itemsNamed(rootOf(*mPanel), QStringLiteral("ParameterComponents")).size(), int(Rows));
    QCOMPARE(tab(0)->property("text").toString(), QStringLiteral("general"));
    QCOMPARE(tab(1)->property("text").toString(), QStringLiteral("texts and more"));
    QVERIFY(tab(2) == nullptr);
    QCOMPARE(tab(0)->width(), 310.0 / 2 - 1);
    const struct {
      int mRow;
      const char* mEditor;
      int mTab;
    } rows[] = {{CaptureGroup, "GroupElement", 0}, {Laser, "SwitchElement", 0},
                {Gain, "SliderElement", 0},        {Exposure, "SliderElement", 0},
                {Scale, "SliderDoubleElement", 0}, {Mode, "ComboboxElement", 0},
                {Locked, "SwitchElement", 0},      {Reversed, "SliderElement", 0},
                {TextsGroup, "GroupElement", 1},   {Name, "TextElement", 1},
                {Notes, "TextFieldElement", 1},    {Mystery, nullptr, 1}};
    for (int shown : {0, 1}) {
      if (shown == 1) {
        QVERIFY(showTab(*mPanel, 1));
      }
      double lastY = -1;
      for (const auto& r : rows) {
        QQuickItem* item = parameterItem(*mPanel, r.mRow);
        QQuickItem* label = childNamed(item, QStringLiteral("label"));
        QQuickItem* edit = editor(r.mRow);
        QCOMPARE(label->property("text").toString(), mModel->getParameterLabel()[r.mRow]);
        QCOMPARE(edit == nullptr ? QString() : edit->objectName(), QString(r.mEditor));
        const bool visible = r.mTab == shown;
        QVERIFY2(label->isVisible() == visible, r.mEditor);
        if (edit != nullptr) {
          QVERIFY2(edit->isVisible() == visible, r.mEditor);
        }
        // Hidden items take no space: the shown ones follow each other down the column.
        if (visible) {
          const double y = item->mapToScene(QPointF(0, 0)).y();
          QVERIFY(y > lastY);
          lastY = y + item->height() - 1;
        } else {
          QCOMPARE(item->height(), 0.0);
        }
      }
    }
    QVERIFY(QmlWarnings::sConsole().contains(QStringLiteral("Error: parameterType not defined!")));
    // A group's heading is underlined and one pixel larger than a parameter's label.
    QQuickItem* group = childNamed(parameterItem(*mPanel, TextsGroup), QStringLiteral("label"));
    QQuickItem* name = childNamed(parameterItem(*mPanel, Name), QStringLiteral("label"));
    QVERIFY(QQmlProperty::read(group, "font.underline").toBool());
    QCOMPARE(QQmlProperty::read(group, "font.pixelSize").toInt(),
             QQmlProperty::read(name, "font.pixelSize").toInt() + 1);
    grabScreen(QStringLiteral("parameter_panel_texts"));
  }

  // The wheel over the tab bar walks the tabs, clamped at both ends; the scroll range follows
  // the content of the shown tab.
  void theWheelWalksTheTabsAndTheScrollRangeFollows() {
    QQuickItem* scroll = childNamed(rootOf(*mPanel), QStringLiteral("scrollArea"));
    QQuickItem* column = childNamed(rootOf(*mPanel), QStringLiteral("parameterColumn"));
    const double generalHeight = scroll->property("contentHeight").toDouble();
    QCOMPARE(generalHeight, column->height() + 50);
    const QPoint onTabs = pointOf(tab(0));
    const auto wheel = [&](int aDelta) {
      QWheelEvent event(onTabs, mPanel->mapToGlobal(onTabs), QPoint(), QPoint(0, aDelta),
                        Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
      QCoreApplication::sendEvent(mPanel.get(), &event);
    };
    wheel(120);
    QCOMPARE(currentTab(), 0);
    wheel(-120);
    QCOMPARE(currentTab(), 1);
    wheel(-120);
    QCOMPARE(currentTab(), 1);
    QTRY_VERIFY(scroll->property("contentHeight").toDouble() < generalHeight);
    QCOMPARE(scroll->property("contentHeight").toDouble(), column->height() + 50);
    wheel(120);
    QCOMPARE(currentTab(), 0);
    QTRY_COMPARE(scroll->property("contentHeight").toDouble(), generalHeight);
  }

  // A stored value other than 0 and 1 shows as on and becomes "1" at once; every click writes;
  // a read-only switch takes no click.
  void aSwitchWritesOneOrZero() {
    QCOMPARE(value(Laser), QStringLiteral("1"));
    QSignalSpy edits(mModel.get(), &DataContainer::parameterValueChanged);
    click(*mPanel, editor(Laser));
    QCOMPARE(value(Laser), QStringLiteral("0"));
    QVERIFY(!editor(Laser)->property("checked").toBool());
    click(*mPanel, editor(Laser));
    QCOMPARE(value(Laser), QStringLiteral("1"));
    QCOMPARE(edits.count(), 2);
    click(*mPanel, editor(Locked));
    QCOMPARE(value(Locked), QStringLiteral("1"));
    QCOMPARE(edits.count(), 2);
  }

  // A drag writes the value under the handle 150 ms after the press and the final value 150 ms
  // after the release, not every step in between; an Int32 slider keeps the fraction it was
  // dragged to although its field shows the whole number.
  void aSliderWritesAfterPressAndAfterReleaseOnly() {
    QQuickItem* slider = childNamed(editor(Exposure), QStringLiteral("slider"));
    QQuickItem* field = childNamed(editor(Exposure), QStringLiteral("field"));
    QObject* commit = editor(Exposure)->findChild<QObject*>(QStringLiteral("commitTimer"));
    QSignalSpy edits(mModel.get(), &DataContainer::parameterValueChanged);
    const double y = slider->height() / 2;
    QTest::mousePress(mPanel.get(), Qt::LeftButton, Qt::NoModifier,
                      pointOf(slider, QPointF(slider->width() * 0.3, y)));
    // Moving the handle does not put the commit off: the value under it is written 150 ms after
    // the press while the drag goes on.
    double at = 0.3;
    QVERIFY(QTest::qWaitFor(
        [&] {
          if (edits.count() > 0) {
            return true;
          }
          at = qMin(at + 0.002, 0.69);
          moveHeld(*mPanel, pointOf(slider, QPointF(slider->width() * at, y)));
          return false;
        },
        5000));
    QVERIFY2(at < 0.69, "the value was written only once the handle stood still");
    QCOMPARE(value(Exposure).toDouble(), slider->property("value").toDouble());
    for (; at < 0.7; at += 0.02) {
      moveHeld(*mPanel, pointOf(slider, QPointF(slider->width() * at, y)));
    }
    QCOMPARE(edits.count(), 1);
    QTest::mouseRelease(mPanel.get(), Qt::LeftButton, Qt::NoModifier,
                        pointOf(slider, QPointF(slider->width() * 0.7, y)));
    QTRY_COMPARE(edits.count(), 2);
    QTRY_VERIFY(!commit->property("running").toBool());
    QCOMPARE(edits.count(), 2);
    const double reached = slider->property("value").toDouble();
    QVERIFY2(reached != qRound(reached), "the drag is not snapped to the step");
    QCOMPARE(value(Exposure), QString::number(reached, 'g', QLocale::FloatingPointShortest));
    QCOMPARE(field->property("text").toString(), QString::number(qRound(reached)));
  }

  // "-" and "+" move by one step, clamped by the range, and commit after the release; the wheel
  // over the slider does the same.
  void theButtonsAndTheWheelStepTheSlider() {
    QQuickItem* gain = editor(Gain);
    QQuickItem* plus = childNamed(gain, QStringLiteral("plus"));
    QQuickItem* minus = childNamed(gain, QStringLiteral("minus"));
    QQuickItem* slider = childNamed(gain, QStringLiteral("slider"));
    QObject* commit = gain->findChild<QObject*>(QStringLiteral("commitTimer"));
    click(*mPanel, plus);
    QTRY_COMPARE(value(Gain), QStringLiteral("4"));
    for (int i = 0; i < 5; ++i) {
      click(*mPanel, plus);
    }
    QTRY_COMPARE(value(Gain), QStringLiteral("7"));
    click(*mPanel, minus);
    QTRY_COMPARE(value(Gain), QStringLiteral("6"));
    const QPoint over = pointOf(slider);
    QWheelEvent down(over, mPanel->mapToGlobal(over), QPoint(), QPoint(0, -120), Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(mPanel.get(), &down);
    QTRY_COMPARE(value(Gain), QStringLiteral("5"));
    QTRY_VERIFY(!commit->property("running").toBool());
    QCOMPARE(childNamed(gain, QStringLiteral("field"))->property("text").toString(),
             QStringLiteral("5"));
  }

  // Typed text that the validator refuses never reaches the model: Invalid characters are not
  // taken, Intermediate text is put back to the slider value when the focus leaves; acceptable
  // text moves the slider and is written.
  void refusedTextNeverReachesTheModel() {
    QQuickItem* field = childNamed(editor(Exposure), QStringLiteral("field"));
    QSignalSpy edits(mModel.get(), &DataContainer::parameterValueChanged);
    const auto retype = [&](const char* aText) {
      click(*mPanel, field);
      QTRY_VERIFY(field->hasActiveFocus());
      QTest::keyClick(mPanel.get(), Qt::Key_A, Qt::ControlModifier);
      QTest::keyClick(mPanel.get(), Qt::Key_Backspace);
      QTest::keyClicks(mPanel.get(), QString::fromLatin1(aText));
    };
    retype("1x05");  // "x" and the 5 after "10" (105 > 100) are refused
    QCOMPARE(field->property("text").toString(), QStringLiteral("10"));
    retype("12");
    QTest::keyClick(mPanel.get(), Qt::Key_Return);
    QTest::keyClick(mPanel.get(), Qt::Key_Escape);
    QTRY_VERIFY(!field->hasActiveFocus());
    QCOMPARE(field->property("text").toString(), QStringLiteral("20"));
    retype("35");
    QTest::keyClick(mPanel.get(), Qt::Key_Return);
    QTRY_COMPARE(value(Exposure), QStringLiteral("35"));
    QCOMPARE(edits.count(), 1);

    // The decimal field: numberPrecision (5) decimals at most, rounded into the slider.
    QQuickItem* scale = childNamed(editor(Scale), QStringLiteral("field"));
    QCOMPARE(scale->property("text").toString(), QStringLiteral("2.50000"));
    click(*mPanel, scale);
    QTRY_VERIFY(scale->hasActiveFocus());
    QTest::keyClick(mPanel.get(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(mPanel.get(), QStringLiteral("1.1234567"));
    QCOMPARE(scale->property("text").toString(), QStringLiteral("1.12345"));
    QTest::keyClick(mPanel.get(), Qt::Key_Return);
    QTRY_COMPARE(value(Scale), QStringLiteral("1.12345"));
  }

  // Minimum above maximum: the field validates against the ordered range while the slider runs
  // from the minimum to the maximum.
  void aReversedRangeOrdersTheFieldsBoundsOnly() {
    QQuickItem* reversed = editor(Reversed);
    QQuickItem* slider = childNamed(reversed, QStringLiteral("slider"));
    QObject* validator =
        QQmlProperty::read(childNamed(reversed, QStringLiteral("field")), "validator")
            .value<QObject*>();
    QCOMPARE(validator->property("bottom").toInt(), 10);
    QCOMPARE(validator->property("top").toInt(), 20);
    QCOMPARE(slider->property("from").toDouble(), 20.0);
    QCOMPARE(slider->property("to").toDouble(), 10.0);
    QCOMPARE(slider->property("value").toDouble(), 15.0);
  }

  // The combo box writes the index of the entry picked in its pop-up.
  void theComboBoxWritesThePickedIndex() {
    QQuickItem* combo = editor(Mode);
    QCOMPARE(combo->property("currentIndex").toInt(), 1);
    click(*mPanel, combo);
    QObject* popup = combo->property("popup").value<QObject*>();
    QTRY_VERIFY(popup->property("opened").toBool());
    QQuickItem* list = popup->property("contentItem").value<QQuickItem*>();
    QTRY_COMPARE(list->property("count").toInt(), 3);
    QQuickItem* always = nullptr;
    for (QQuickItem* entry : list->property("contentItem").value<QQuickItem*>()->childItems()) {
      if (entry->property("text").toString() == QLatin1String("Always")) {
        always = entry;
      }
    }
    QVERIFY(always != nullptr);
    click(*mPanel, always);
    QTRY_COMPARE(value(Mode), QStringLiteral("2"));
    QTRY_VERIFY(!popup->property("visible").toBool());
    QCOMPARE(list->property("count").toInt(), 0);
  }

  // The one-line text stops at 500 characters: the 501st is put back before it reaches the
  // model; the multi-line text writes every change.
  void theTextEditorsWriteEveryChangeWithinTheLimit() {
    QVERIFY(showTab(*mPanel, 1));
    QQuickItem* input = childNamed(editor(Name), QStringLiteral("input"));
    QQmlProperty::write(input, "text", QString(498, QChar('a')));
    QStringList written;
    QMetaObject::Connection watch = connect(mModel.get(), &DataContainer::parameterValueChanged,
                                            [&] { written << value(Name); });
    click(*mPanel, input);
    QTRY_VERIFY(input->hasActiveFocus());
    QTest::keyClick(mPanel.get(), Qt::Key_End);
    QTest::keyClicks(mPanel.get(), QStringLiteral("bcd"));
    disconnect(watch);
    QCOMPARE(value(Name).size(), 500);
    QVERIFY(value(Name).endsWith(QStringLiteral("bc")));
    QCOMPARE(input->property("text").toString(), value(Name));
    QCOMPARE(written.size(), 2);
    for (const QString& text : written) {
      QVERIFY(text.size() <= 500);
    }

    QQuickItem* area = childNamed(editor(Notes), QStringLiteral("area"));
    click(*mPanel, area);
    QTRY_VERIFY(area->hasActiveFocus());
    QTest::keyClick(mPanel.get(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(mPanel.get(), Qt::Key_Return);
    QTest::keyClicks(mPanel.get(), QStringLiteral("second"));
    QCOMPARE(value(Notes), QStringLiteral("first line\nsecond"));
  }

  // Undo and redo keys reaching a parameter item walk the history; the editors follow.
  void undoAndRedoKeysWalkTheHistoryAndTheEditorsFollow() {
    click(*mPanel, editor(Laser));
    QCOMPARE(value(Laser), QStringLiteral("0"));
    click(*mPanel, childNamed(editor(Gain), QStringLiteral("plus")));
    QTRY_COMPARE(value(Gain), QStringLiteral("4"));
    QTest::keySequence(mPanel.get(), QKeySequence::Undo);
    QCOMPARE(value(Gain), QStringLiteral("3"));
    QCOMPARE(childNamed(editor(Gain), QStringLiteral("field"))->property("text").toString(),
             QStringLiteral("3"));
    QTest::keySequence(mPanel.get(), QKeySequence::Undo);
    QCOMPARE(value(Laser), QStringLiteral("1"));
    QVERIFY(editor(Laser)->property("checked").toBool());
    QTest::keySequence(mPanel.get(), QKeySequence::Redo);
    QCOMPARE(value(Laser), QStringLiteral("0"));
    QVERIFY(!editor(Laser)->property("checked").toBool());
    QCOMPARE(value(Gain), QStringLiteral("3"));
    // The switch's "5" became "1" when the panel was built: that was the first recorded change.
    QCOMPARE(mModel->getUndoPosition(), 2);
  }

  // In the legacy mode one all-in-one item per parameter carries the editor of its type; the
  // editors behave as in the panel.
  void theLegacyModeBuildsAllInOneItems() {
    mPanel.reset();
    PanelHost legacy(700, false, true);
    ParameterPanel panel(&legacy, mModel.get());
    panel.resize(310, 700);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QTRY_COMPARE(itemsNamed(rootOf(panel), QStringLiteral("InputSelector_depr")).size(), int(Rows));
    QVERIFY(QmlWarnings::sConsole().contains(
        QStringLiteral("QML Legacy Mode! (Qt >= 5.15 compiler recommended)")));
    QQuickItem* laser = nullptr;
    QTRY_VERIFY((laser = childNamed(rootOf(panel), QStringLiteral("SwitchElement"))) != nullptr);
    QVERIFY(laser->property("checked").toBool());
    click(panel, laser);
    QCOMPARE(value(Laser), QStringLiteral("0"));
  }

  // The limiter on its own: the first maximum stays, a new target is watched instead of the old.
  void theLimiterKeepsItsFirstMaximumAndFollowsItsTarget() {
    QQmlEngine& engine = *mPanel->engine();
    QQmlComponent component(&engine);
    component.setData(R"(import QtQuick 2.12
import "qrc:/components"
Item {
  property alias limiter: limiter
  TextInput { id: first; objectName: "first" }
  TextInput { id: second; objectName: "second" }
  TextLengthLimiter { id: limiter; target: first; maxLength: 3 }
})",
                      QUrl(QStringLiteral("qrc:/limiter_test.qml")));
    std::unique_ptr<QObject> root(component.create());
    QVERIFY2(root != nullptr, qPrintable(component.errorString()));
    QObject* limiter = root->property("limiter").value<QObject*>();
    QObject* first = root->findChild<QObject*>(QStringLiteral("first"));
    QObject* second = root->findChild<QObject*>(QStringLiteral("second"));
    QSignalSpy exceeded(limiter, SIGNAL(maxTextLengthExceeded()));
    limiter->setProperty("maxLength", 10);
    QCOMPARE(limiter->property("maxLength").toInt(), 3);
    first->setProperty("text", QStringLiteral("abc"));
    first->setProperty("text", QStringLiteral("abcd"));
    QCOMPARE(first->property("text").toString(), QStringLiteral("abc"));
    QCOMPARE(exceeded.count(), 1);
    limiter->setProperty("target", QVariant::fromValue(second));
    first->setProperty("text", QStringLiteral("abcdef"));
    QCOMPARE(first->property("text").toString(), QStringLiteral("abcdef"));
    second->setProperty("text", QStringLiteral("wxyz"));
    QCOMPARE(second->property("text").toString(), QString());
    QCOMPARE(exceeded.count(), 2);
  }

  // The image button loads with its modules (Controls 1 styles, graphical effects) and dims its
  // image while checked.
  void theImageButtonDimsWhileChecked() {
    QQmlComponent component(mPanel->engine());
    component.setData(
        "import QtQuick 2.12\nimport \"qrc:/components\"\nImageButton { width: 20; height: 20 }",
        QUrl(QStringLiteral("qrc:/image_button_test.qml")));
    std::unique_ptr<QObject> button(component.create());
    QVERIFY2(button != nullptr, qPrintable(component.errorString()));
    QCOMPARE(button->objectName(), QStringLiteral("ImageButton"));
    auto* image = qobject_cast<QQuickItem*>(button.get())->childItems().value(0);
    QVERIFY(image != nullptr);
    QCOMPARE(image->opacity(), 1.0);
    button->setProperty("checked", true);
    QCOMPARE(image->opacity(), 0.3);
  }

  // The tool-tip text scrolls only when it is longer than 50 characters and started.
  void theMarqueeScrollsOnlyLongStartedTexts_data() {
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("start");
    QTest::addColumn<bool>("scrolls");
    QTest::newRow("50") << 50 << true << false;
    QTest::newRow("51") << 51 << true << true;
    QTest::newRow("51, not started") << 51 << false << false;
  }
  void theMarqueeScrollsOnlyLongStartedTexts() {
    QFETCH(int, length);
    QFETCH(bool, start);
    QFETCH(bool, scrolls);
    QQmlComponent component(mPanel->engine());
    component.setData(
        "import QtQuick 2.3\nimport \"qrc:/components\"\nMarquee { width: 300; height: 20 }",
        QUrl(QStringLiteral("qrc:/marquee_test.qml")));
    std::unique_ptr<QObject> marquee(component.beginCreate(mPanel->engine()->rootContext()));
    QVERIFY2(marquee != nullptr, qPrintable(component.errorString()));
    marquee->setProperty("text", QString(length, QChar('m')));
    marquee->setProperty("start", start);
    component.completeCreate();
    QCOMPARE(marquee->property("scrolling").toBool(), scrolls);
    QObject* text = marquee->findChild<QObject*>(QStringLiteral("marqueeText"));
    const double x0 = text->property("x").toDouble();
    if (scrolls) {
      // It starts at a sixth of its width and moves left from there.
      QTRY_VERIFY(text->property("x").toDouble() != x0);
      const double x1 = text->property("x").toDouble();
      QTRY_VERIFY(text->property("x").toDouble() < x1);
    } else {
      QCOMPARE(x0, 0.0);
    }
  }
};

int main(int argc, char** argv) {
  keepSoftwareGlDriverLoaded();
  StartUp::prepareApplication();
  QApplication application(argc, argv);
  QLocale::setDefault(QLocale::c());
  ParameterPanelTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "moc_zq_panel_driver.cpp"
#include "zq_parameter_panel_test.moc"
