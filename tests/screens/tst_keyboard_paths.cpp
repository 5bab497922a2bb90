// Paths a keyboard user takes through the fields and dialogs of several screens: nothing
// holds the keyboard, and Tab reaches every button.

#include "screens/campaigns/campaign_creation_dialog.h"
#include "screens/common/dialog_button_box.h"
#include "screens/common/navigator.h"
#include "screens/common/theme.h"
#include "screens/firms/create_group_dialog.h"
#include "screens/smtp/smtp_server_dialog.h"
#include "screens/templates/template_edit_dialog.h"
#include "screens/unsubscribe/address_dialog.h"
#include "screens/unsubscribe/unsubscribe_settings_dialog.h"
#include "screens/email_groups/email_group_dialog.h"
#include "screens/proposals/html_text_editor_dialog.h"
#include "screens/proposals/llm_settings_screen.h"
#include "screens/templates/template_form_widget.h"
#include "screens/unsubscribe/mass_add_dialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;
using namespace quillora;

namespace {

// A window holding one place; the field is the multi-line one under test.
struct Place {
    // Owns everything the place needs: for a dialog place the dialog itself, otherwise a plain
    // widget that holds the screen or form.
    std::unique_ptr<QWidget> window;
    // Owned by a descendant of window. Null when the place could not be built, and the row then
    // fails at QVERIFY(place.field).
    QPlainTextEdit *field = nullptr;
};

using PlaceMaker = std::function<Place()>;

// The dialog has no parent, so the unique_ptr becomes its only owner and the field dies with it.
Place inDialog(QDialog *dialog, QPlainTextEdit *field)
{
    Place place;
    place.window.reset(dialog);
    place.field = field;
    return place;
}

Place llmSettings()
{
    Place place;
    place.window = std::make_unique<QWidget>();
    place.window->resize(900, 700);
    auto *layout = new QVBoxLayout(place.window.get());
    // The settings screen sits on the Navigator above a blank root widget, so it is shown as a
    // pushed screen.
    auto *navigator = new Navigator(place.window.get());
    layout->addWidget(navigator);
    navigator->setRoot(new QWidget);
    auto *screen = new LLMSettingsScreen;
    navigator->push(screen);
    place.window->show();
    // If loading has not ended within 10000 ms, an empty Place is returned, the window built so
    // far is destroyed with the local place, and the row fails at QVERIFY(place.window).
    if (!QTest::qWaitFor([screen] { return !screen->isLoading(); }, 10000))
        return {};
    // Found by object name; if nothing has that name the result is null and the row fails.
    place.field = screen->findChild<QPlainTextEdit *>(u"promptEditor"_s);
    return place;
}

Place sectionEditor()
{
    HtmlTextSegments::Segment segment;
    segment.tag = u"p"_s;
    segment.text = u"Мы поможем вашему магазину."_s;
    segment.description = u"Абзац"_s;
    // Two segments give the dialog two fields; the test works on the first one.
    auto *dialog = new HtmlTextEditorDialog(u"Ромашка"_s, {segment, segment}, nullptr);
    return inDialog(dialog, dialog->fields().first());
}

Place templateForm()
{
    Place place;
    place.window = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(place.window.get());
    auto *form = new TemplateFormWidget(place.window.get());
    layout->addWidget(form);
    // A button after the form gives Tab from the content field somewhere to go inside the same
    // window, which the test requires.
    layout->addWidget(new QPushButton(u"Сохранить"_s, place.window.get()));
    place.field = form->findChild<QPlainTextEdit *>(u"templateContentField"_s);
    return place;
}

Place massAdd()
{
    auto *dialog = new MassAddDialog(nullptr);
    return inDialog(dialog, dialog->textField());
}

Place groupDescription()
{
    auto *dialog = new EmailGroupDialog(u"Создать группу email"_s, u"Создать"_s, nullptr);
    return inDialog(dialog, dialog->findChild<QPlainTextEdit *>(u"descriptionEdit"_s));
}

using DialogMaker = std::function<QDialog *()>;

// The colour in the middle of the button's left padding, as the dialog draws it.
QColor buttonFill(QDialog *dialog, QWidget *button)
{
    // grab() renders in device pixels while mapTo gives logical coordinates, so the point is
    // scaled by devicePixelRatio before it is read. At ratio 2, a logical point (4, 15) reads the
    // pixel at (8, 30).
    const QImage image = dialog->grab().toImage();
    const QPoint at = button->mapTo(dialog, QPoint(4, button->height() / 2));
    return image.pixelColor(at * image.devicePixelRatio());
}

} // namespace

Q_DECLARE_METATYPE(PlaceMaker)
Q_DECLARE_METATYPE(DialogMaker)

class TestKeyboardPaths : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Applied once to the whole application, because the fill colours compared later come from the
    // theme.
    void initTestCase() { Theme::apply(*qApp); }

    // The dialog opens on its first field, so what is typed at once lands there. From the
    // last field, Tab goes through the dialog's buttons in the order they are drawn and
    // reaches "Отмена" too; "Отмена" is drawn apart from the filled confirm button.
    void dialogButtonsInDrawnOrder_data()
    {
        QTest::addColumn<DialogMaker>("make");
        QTest::newRow("Массовое добавление") << DialogMaker([] { return new MassAddDialog(nullptr); });
        QTest::newRow("группа email") << DialogMaker([] { return new EmailGroupDialog(u"Создать группу email"_s, u"Создать"_s, nullptr); });
        QTest::newRow("адрес") << DialogMaker([] { return new AddressDialog(u"Добавить БЭД_ЕМАЙЛ"_s, nullptr); });
        QTest::newRow("группа фирм") << DialogMaker([] { return new CreateGroupDialog(u"Создать группу"_s, nullptr); });
        QTest::newRow("SMTP сервер") << DialogMaker([] { return new SmtpServerDialog(u"Добавить SMTP сервер"_s, SmtpServerForm(), nullptr); });
        QTest::newRow("настройки отписки") << DialogMaker([] { return new UnsubscribeSettingsDialog(nullptr); });
        QTest::newRow("шаблон") << DialogMaker([] { return new TemplateEditDialog(u"Создать шаблон"_s, u"Создать"_s, nullptr); });
        // The campaign dialog is built with three empty arguments.
        QTest::newRow("Создать кампанию") << DialogMaker([] { return new CampaignCreationDialog({}, {}, {}, nullptr); });
    }
    void dialogButtonsInDrawnOrder()
    {
        QFETCH(DialogMaker, make);
        std::unique_ptr<QDialog> dialog(make());
        // Key clicks and focus reach only the active window, so the dialog is activated and the
        // test waits for that before going on.
        dialog->show();
        dialog->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
        auto *box = dialog->findChild<DialogButtonBox *>();
        QVERIFY(box);
        QWidget *first = DialogButtonBox::firstField(dialog.get());
        QVERIFY(first);
        // Focus is set on a later turn of the event loop, so this check retries.
        QTRY_COMPARE(QApplication::focusWidget(), first);
        QList<QPushButton *> drawn = box->findChildren<QPushButton *>();
        // Sorting by x gives the order the buttons are drawn in, left to right; exactly two are
        // expected.
        std::sort(drawn.begin(), drawn.end(), [](QWidget *a, QWidget *b) { return a->x() < b->x(); });
        QCOMPARE(drawn.size(), 2);

        // The widget just before the box in Tab order, then Tab as often as the box has buttons.
        QWidget *last = box;
        // Walks back from the box through the focus chain. It skips hidden, disabled and non-Tab
        // widgets, and the box with its own buttons, to find the last field before the box.
        while (!last->isVisible() || !last->isEnabled() || (last->focusPolicy() & Qt::TabFocus) == 0
               || last == box || box->isAncestorOf(last))
            last = last->previousInFocusChain();
        // TabFocusReason makes the focus look as if Tab had reached the field.
        last->setFocus(Qt::TabFocusReason);
        QList<QWidget *> reached;
        // One Tab per button, each one sent to whatever holds the focus at that moment.
        for (int i = 0; i < drawn.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            reached.append(QApplication::focusWidget());
        }
        QCOMPARE(reached, (QList<QWidget *>{drawn.at(0), drawn.at(1)}));

        const QColor cancel = buttonFill(dialog.get(), box->cancelButton());
        const QColor confirm = buttonFill(dialog.get(), box->confirmButton());
        // The confirm button is filled with the theme's primary colour, while cancel shows the
        // window's background, so it has no fill of its own.
        QCOMPARE(confirm, Theme::primary());
        QCOMPARE(cancel, dialog->palette().color(QPalette::Window));
    }

    // Tab in an editable field of several lines moves the focus on and Shift+Tab back, and
    // types nothing: the buttons after the field stay within reach of the keyboard.
    void tabLeavesMultiLineFields_data()
    {
        QTest::addColumn<PlaceMaker>("make");
        QTest::newRow("Пользовательский промпт") << PlaceMaker(&llmSettings);
        QTest::newRow("section editor") << PlaceMaker(&sectionEditor);
        QTest::newRow("template content") << PlaceMaker(&templateForm);
        QTest::newRow("Массовое добавление БЭД_ЕМАЙЛ") << PlaceMaker(&massAdd);
        QTest::newRow("group description") << PlaceMaker(&groupDescription);
    }
    void tabLeavesMultiLineFields()
    {
        QFETCH(PlaceMaker, make);
        Place place = make();
        QVERIFY(place.window);
        QVERIFY(place.field);
        place.window->show();
        place.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(place.window.get()));
        // With known text, any tab character the key inserted would show up in the comparisons
        // below.
        place.field->setPlainText(u"строка"_s);
        place.field->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(place.field->hasFocus());

        QTest::keyClick(place.field, Qt::Key_Tab);
        QCOMPARE(place.field->toPlainText(), u"строка"_s);
        QWidget *after = QApplication::focusWidget();
        QVERIFY(after != nullptr);
        QVERIFY(after != place.field);
        // The focus has to stay inside the same window and not leave for another one.
        QCOMPARE(after->window(), place.window.get());

        // The focus is put back first, because the Tab above moved it away.
        place.field->setFocus(Qt::TabFocusReason);
        // Qt reports Shift+Tab as Key_Backtab, so the test sends it in that form.
        QTest::keyClick(place.field, Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(place.field->toPlainText(), u"строка"_s);
        QVERIFY(QApplication::focusWidget() != place.field);
    }
};

QTEST_MAIN(TestKeyboardPaths)
#include "tst_keyboard_paths.moc"
