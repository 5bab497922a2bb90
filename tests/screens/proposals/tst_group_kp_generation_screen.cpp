/*
 * A Qt Test suite for the group proposal generation screen. Each test first calls seed, which
 * switches to a fresh user id, clears the remembered group, template and last-firm settings, and
 * stores the group "Опт" with its firms and one template. Most tests also call remember to
 * preselect the group and template, then open the screen and wait for its loaded signal. Most
 * tests that generate replace the model through state()->setGenerator with a coroutine that counts
 * calls and answers after 300 ms, so a run can be watched, stopped or cut off by closing the
 * screen. Tests act on checkboxes, radio buttons, named buttons, the controls painted on firm
 * cards, the firm context menu and the dialogs. They read the results from labels, the list
 * model's roles, the message bar and the firms stored in LocalStorageService.
 */
#include "data/firm_dao.h"
#include "models/value.h"
#include "platform/delay.h"
#include "platform/settings_store.h"
#include "screen_driver.h"
#include "screens/common/card.h"
#include "screens/common/message_bar.h"
#include "screens/common/theme.h"
#include "screens/proposals/all_kp_generation_dialog.h"
#include "screens/proposals/group_firm_card_delegate.h"
#include "screens/proposals/group_firm_list_model.h"
#include "screens/proposals/group_kp_generation_screen.h"
#include "screens/proposals/html_text_editor_dialog.h"
#include "screens/proposals/proposal_view_dialog.h"
#include "screens/templates/template_edit_dialog.h"
#include "screens/templates/template_form_widget.h"
#include "services/model/browser_preview.h"
#include "states/group_kp_generation_state.h"
#include "data/store/local_storage_service.h"
#include "test_support.h"

#include <QAccessible>
#include <QCheckBox>
#include <QDir>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QScrollBar>
#include <QtTest>
#include <memory>

using namespace quillora;
using namespace Qt::StringLiterals;
using namespace ScreenDriver;
using namespace std::chrono_literals;

namespace {

// A short name for the LocalStorageService singleton that seed and the checks use.
LocalStorageService &store() { return LocalStorageService::instance(); }

MessageBar::Message lastMessage(QWidget *widget)
{
    MessageBar *bar = MessageBar::find(widget);
    // Returns an empty Message when there is no bar, so a test can compare against QString() when
    // nothing was shown.
    return bar ? bar->current() : MessageBar::Message{};
}

QString labelText(QWidget *screen, const QString &name)
{
    auto *label = screen->findChild<QLabel *>(name);
    // Returns an empty string for a missing label, so a missing label fails the comparison instead
    // of crashing the test.
    return label ? label->text() : QString();
}

template <typename T>
T *waitForDialog(QWidget *parent)
{
    T *dialog = nullptr;
    // Polls openDialog for up to 3 s. On timeout only a warning is printed and nullptr is
    // returned, so callers must check the result with QVERIFY.
    if (!QTest::qWaitFor([&] { return (dialog = openDialog<T>(parent)) != nullptr; }, 3000))
        qWarning("no dialog opened");
    return dialog;
}

// Returns only a visible button, so a null result means the button is hidden. Tests use this to
// check that generate and jump are hidden while stop is shown.
QPushButton *button(QWidget *parent, const QString &name)
{
    for (QPushButton *candidate : parent->findChildren<QPushButton *>(name))
        if (candidate->isVisible())
            return candidate;
    return nullptr;
}

using Role = GroupFirmListModel::Role;

QVariant cardData(GroupKpGenerationScreen *screen, qint64 firmId, Role role)
{
    // Reads a role from the model index that the screen maps to this firm id.
    return screen->firmIndex(firmId).data(role);
}

// Clicks a control drawn on a firm's card, the card brought into view first.
void clickOnCard(GroupKpGenerationScreen *screen, qint64 firmId, const std::function<QRect(const QRect &)> &where)
{
    // The callback maps the card's rectangle to the control's rectangle, and the click lands at
    // its centre in viewport coordinates.
    QListView *list = screen->firmList();
    const QModelIndex index = screen->firmIndex(firmId);
    // QVERIFY in this void helper returns early, so an unknown firm id fails the test without
    // clicking.
    QVERIFY(index.isValid());
    // Scrolling first keeps visualRect inside the viewport; without it a card below the fold could
    // not be clicked.
    list->scrollTo(index);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, where(list->visualRect(index)).center());
}

void clickReadButton(GroupKpGenerationScreen *screen, qint64 firmId)
{
    clickOnCard(screen, firmId, [](const QRect &rect) { return GroupFirmCardDelegate::readButtonRect(rect); });
}

void clickChip(GroupKpGenerationScreen *screen, qint64 firmId, int slot)
{
    // Chip positions shift when the read button is drawn and depend on the font, so both are
    // passed to chipRect just as the delegate uses them. Slots start at 0, so slot 1 is the
    // dialog's "вариант 2".
    const bool readShown = cardData(screen, firmId, Role::ProposalPresentRole).toBool();
    const QFont font = screen->firmList()->font();
    clickOnCard(screen, firmId, [slot, readShown, font](const QRect &rect) {
        return GroupFirmCardDelegate::chipRect(rect, slot, readShown, font);
    });
}

bool chipFilled(GroupKpGenerationScreen *screen, qint64 firmId, int slot)
{
    // The role holds one boolean per slot; value() gives false for a slot past the end.
    return cardData(screen, firmId, Role::VariantsFilledRole).toList().value(slot).toBool();
}

} // namespace

class TestGroupKpGenerationScreen : public QObject {
    Q_OBJECT

private:
    // Incremented in each seed, so every test runs as a user id (901, 902, …) that no earlier test
    // in this run used.
    int m_nextUser = 900;
    qint64 m_groupId = 0;
    qint64 m_templateId = 0;
    // Kept in insertion order: entry i is firm "Фирма i+1".
    QList<qint64> m_firmIds;
    // Collects the URLs the screen asks to open, through the opener installed in initTestCase.
    QList<QUrl> m_opened;

    // One firm per entry. std::nullopt stores no proposal, while QString() stores an empty one,
    // and the screen treats the two differently (see readAndEditTheStoredProposal).
    void seed(const QList<std::optional<QString>> &proposals)
    {
        SettingsStore::setInt(u"user_id"_s, ++m_nextUser);
        // Remembered choices from an earlier test would otherwise preselect a group, template or
        // highlighted firm.
        for (const QString &key : {GroupKpGenerationState::selectedGroupIdsKey(),
                                   GroupKpGenerationState::selectedTemplateIdKey(),
                                   GroupKpGenerationState::lastGeneratedFirmIdKey()})
            SettingsStore::remove(key);
        // The store is initialised after the user id changes, before anything is inserted.
        TestSupport::await(store().init());
        FirmDao firms;
        m_groupId = TestSupport::await(firms.createGroup(FirmGroup{.name = u"Опт"_s}));
        m_firmIds.clear();
        for (int i = 0; i < proposals.size(); ++i) {
            Firm firm;
            firm.name = u"Фирма %1"_s.arg(i + 1);
            firm.email = u"f%1@example.org"_s.arg(i + 1);
            firm.groupId = m_groupId;
            firm.commercialProposal = proposals.at(i);
            m_firmIds << TestSupport::await(firms.insertFirm(firm));
        }
        // The {{name}} placeholder is kept as written. The preview test expects it unchanged in
        // the preview file.
        EmailTemplate emailTemplate{.name = u"Шаблон КП"_s, .subject = u"Тема"_s,
                                    .htmlContent = u"<p>Здравствуйте, {{name}}</p>"_s};
        m_templateId = TestSupport::await(store().insertEmailTemplate(emailTemplate));
    }

    void remember()
    {
        // Stores both choices so the screen opens with group and template already chosen, and
        // generate is enabled without any clicks.
        SettingsStore::setStringList(GroupKpGenerationState::selectedGroupIdsKey(), {QString::number(m_groupId)});
        SettingsStore::setInt(GroupKpGenerationState::selectedTemplateIdKey(), m_templateId);
    }

    std::unique_ptr<GroupKpGenerationScreen> openScreen()
    {
        auto screen = std::make_unique<GroupKpGenerationScreen>();
        // The spy exists before show(), so a loaded signal emitted during show is caught, and the
        // wait is skipped when it already arrived.
        QSignalSpy loaded(screen.get(), &GroupKpGenerationScreen::loaded);
        screen->resize(1100, 800);
        screen->show();
        if (loaded.isEmpty() && !loaded.wait(5000))
            qWarning("the screen did not load");
        // Lets queued updates after loading run before the test looks at widgets.
        QCoreApplication::processEvents();
        return screen;
    }

    // The model answers after a short while, so the run can be watched while it waits.
    static void slowModel(GroupKpGenerationScreen &screen, QString answer, int *calls)
    {
        // The count goes up before the delay, so calls shows how many firms were started even if
        // the run is stopped or the screen is closed mid-call. The int behind calls must live as
        // long as any pending call.
        screen.state()->setGenerator([answer, calls](const Firm &, QString) -> QCoro::Task<RecordMap> {
            ++*calls;
            co_await Delay::wait(300ms);
            // A successful answer carries the HTML under "proposal".
            co_return RecordMap{{u"success"_s, true}, {u"proposal"_s, answer}};
        });
    }

private slots:
    void initTestCase()
    {
        // Installed once for the whole suite. It records each URL and returns true.
        GroupKpGenerationScreen::setUrlOpenerForTesting([this](const QUrl &url) {
            m_opened << url;
            return true;
        });
    }

    void generateNeedsGroupAndTemplate()
    {
        // No remember(), so the screen opens with no group or template chosen and generate
        // disabled.
        seed({std::nullopt, std::nullopt});
        auto screen = openScreen();
        QPushButton *generate = button(screen.get(), u"generateButton"_s);
        QVERIFY(generate);
        QVERIFY(!generate->isEnabled());
        QVERIFY(screen->findChild<QLabel *>(u"noFirmsLabel"_s)->isVisible());
        QCOMPARE(labelText(screen.get(), u"templateLabel"_s), u"Шаблон: не выбран"_s);

        // Each group's checkbox is named after the group's id.
        auto *box = screen->findChild<QCheckBox *>(u"groupBox_%1"_s.arg(m_groupId));
        QVERIFY(box && box->isVisible());
        box->click();
        // The header counts the firms of the ticked groups. A group alone still leaves generate
        // disabled until a template is chosen.
        QTRY_COMPARE(labelText(screen.get(), u"firmsHeader"_s), u"Всего: 2"_s);
        QVERIFY(!generate->isEnabled());
        QCOMPARE(labelText(screen.get(), u"groupsHeader"_s), u"Выбрано: 1"_s);

        click(screen->findChild<QRadioButton *>(u"templateRadio_%1"_s.arg(m_templateId)));
        QTRY_VERIFY(generate->isEnabled());
        QCOMPARE(labelText(screen.get(), u"templateLabel"_s), u"Шаблон: Шаблон КП"_s);
        // The template choice is written to settings at once, not when generation starts.
        QCOMPARE(SettingsStore::getInt(GroupKpGenerationState::selectedTemplateIdKey()), m_templateId);

        // Clearing the selection returns the screen to its no-firms state and disables generate
        // again.
        click(button(screen.get(), u"clearAllButton"_s));
        QTRY_VERIFY(!generate->isEnabled());
        QVERIFY(screen->findChild<QLabel *>(u"noFirmsLabel"_s)->isVisible());
    }

    void runShowsProgressThenCompletes()
    {
        seed({std::nullopt, std::nullopt});
        remember();
        auto screen = openScreen();
        int calls = 0;
        slowModel(*screen, u"<p>Готово</p>"_s, &calls);
        QSignalSpy finished(screen.get(), &GroupKpGenerationScreen::generationFinished);

        click(button(screen.get(), u"generateButton"_s));

        // During a run stop is the only one of the three buttons shown; generate and jump are
        // hidden.
        QTRY_VERIFY(button(screen.get(), u"stopButton"_s));
        QVERIFY(!button(screen.get(), u"generateButton"_s));
        QVERIFY(!button(screen.get(), u"jumpButton"_s));
        QTRY_COMPARE(labelText(screen.get(), u"currentFirmLabel"_s), u"Генерация: Фирма 1"_s);
        // Before the first answer there is no time to estimate from, and a maximum of 0 puts the
        // progress bar in Qt's busy mode.
        QCOMPARE(labelText(screen.get(), u"remainingLabel"_s), u"ожидание нейросети..."_s);
        QCOMPARE(screen->findChild<QProgressBar *>(u"firmProgress"_s)->maximum(), 0);
        QTRY_VERIFY(cardData(screen.get(), m_firmIds[0], Role::CurrentRole).toBool());
        QVERIFY(labelText(screen.get(), u"startLabel"_s).startsWith(u"Начало генерации: "_s));
        // From the second firm on the estimate is shown.
        QTRY_COMPARE_WITH_TIMEOUT(labelText(screen.get(), u"currentFirmLabel"_s), u"Генерация: Фирма 2"_s, 3000);
        QTRY_VERIFY(labelText(screen.get(), u"remainingLabel"_s).endsWith(u" сек до готовности"_s));

        // The signal may already have arrived while the test checked the labels above, so it is
        // only awaited when the spy is still empty.
        QVERIFY(!finished.isEmpty() || finished.wait(5000));
        // One model call per firm without a proposal.
        QCOMPARE(calls, 2);
        QCOMPARE(lastMessage(screen.get()).text, u"Генерация завершена! Обработано: 2 фирм, пропущено: 0 (уже есть КП)"_s);
        QCOMPARE(lastMessage(screen.get()).kind, MessageBar::Kind::Success);
        QVERIFY(button(screen.get(), u"generateButton"_s));
        QVERIFY(!button(screen.get(), u"stopButton"_s));
        // After the run the last processed firm is highlighted and is no longer marked as current.
        QTRY_VERIFY(cardData(screen.get(), m_firmIds[1], Role::HighlightedRole).toBool());
        QVERIFY(!cardData(screen.get(), m_firmIds[1], Role::CurrentRole).toBool());
        QCOMPARE(store().getFirmById(m_firmIds[1])->commercialProposal, u"<p>Готово</p>"_s);
    }

    void stopButtonEndsTheRun()
    {
        // With three firms, stop is pressed during the first call. Only one call is counted, so no
        // later firm was started.
        seed({std::nullopt, std::nullopt, std::nullopt});
        remember();
        auto screen = openScreen();
        int calls = 0;
        slowModel(*screen, u"<p>Готово</p>"_s, &calls);
        QSignalSpy finished(screen.get(), &GroupKpGenerationScreen::generationFinished);
        click(button(screen.get(), u"generateButton"_s));
        QTRY_VERIFY(button(screen.get(), u"stopButton"_s));
        click(button(screen.get(), u"stopButton"_s));
        QVERIFY(!finished.isEmpty() || finished.wait(5000));
        QCOMPARE(calls, 1);
        QCOMPARE(lastMessage(screen.get()).text, u"Генерация остановлена пользователем"_s);
        QCOMPARE(lastMessage(screen.get()).kind, MessageBar::Kind::Warning);
    }

    void regenerateFromANumber()
    {
        // Every firm already has a proposal, so generate opens AllKpGenerationDialog instead of
        // starting a run.
        seed({u"<p>a</p>"_s, u"<p>b</p>"_s});
        remember();
        auto screen = openScreen();
        int calls = 0;
        slowModel(*screen, u"<p>Новое</p>"_s, &calls);
        QSignalSpy finished(screen.get(), &GroupKpGenerationScreen::generationFinished);
        click(button(screen.get(), u"generateButton"_s));
        auto *dialog = waitForDialog<AllKpGenerationDialog>(screen.get());
        QVERIFY(dialog);
        // A second press while the dialog is open starts nothing.
        QTRY_VERIFY(!screen->findChild<QPushButton *>(u"generateButton"_s)->isEnabled());

        QTest::mouseClick(dialog->findChild<QWidget *>(u"modeFromNumber"_s), Qt::LeftButton);
        auto *number = dialog->findChild<QLineEdit *>(u"firmNumber"_s);
        QTRY_VERIFY(number->isVisible());
        // The placeholder shows the valid range 1 - firm count, and the error text below uses the
        // same bounds.
        QCOMPARE(number->placeholderText(), u"1 - 2"_s);
        // Each value, below the range, above it or not a number, keeps the dialog open with the
        // range error.
        for (const QString &wrong : {u"0"_s, u"3"_s, u"два"_s}) {
            replaceText(number, wrong);
            click(dialog->findChild<QPushButton *>(u"generateButton"_s));
            QVERIFY(dialog->isVisible());
            QCOMPARE(dialog->findChild<QLabel *>(u"firmNumberError"_s)->text(), u"Введите номер от 1 до 2"_s);
        }
        // The spaces are ignored. Starting at firm 2, the last one, gives exactly one call, and
        // firm 1 keeps its proposal.
        replaceText(number, u" 2 "_s);
        click(dialog->findChild<QPushButton *>(u"generateButton"_s));

        QVERIFY(!finished.isEmpty() || finished.wait(5000));
        QCOMPARE(calls, 1);
        QCOMPARE(store().getFirmById(m_firmIds[0])->commercialProposal, u"<p>a</p>"_s);
        QCOMPARE(store().getFirmById(m_firmIds[1])->commercialProposal, u"<p>Новое</p>"_s);
    }

    void cancelledDialogChangesNothing()
    {
        seed({u"<p>a</p>"_s});
        remember();
        auto screen = openScreen();
        int calls = 0;
        slowModel(*screen, u"<p>Новое</p>"_s, &calls);
        QSignalSpy finished(screen.get(), &GroupKpGenerationScreen::generationFinished);
        click(button(screen.get(), u"generateButton"_s));
        auto *dialog = waitForDialog<AllKpGenerationDialog>(screen.get());
        QVERIFY(dialog);
        click(dialog->findChild<QPushButton *>(u"cancelButton"_s));
        // Cancelling still ends with generationFinished, but with no call and no message.
        QVERIFY(!finished.isEmpty() || finished.wait(3000));
        QCOMPARE(calls, 0);
        QCOMPARE(lastMessage(screen.get()).text, QString());
        QTRY_VERIFY(button(screen.get(), u"generateButton"_s)->isEnabled());
    }

    // Closing the screen while the model answers: that firm is stored, nothing else happens.
    void closingTheScreenDuringARun()
    {
        seed({std::nullopt, std::nullopt});
        remember();
        auto screen = openScreen();
        int calls = 0;
        slowModel(*screen, u"<p>Позже</p>"_s, &calls);
        click(button(screen.get(), u"generateButton"_s));
        // Waits until the first call is in its 300 ms delay before the screen is destroyed.
        QTRY_COMPARE(calls, 1);
        screen.reset();
        // Waits longer than the model's delay, so a pending answer would have arrived.
        QTest::qWait(700);
        QCOMPARE(calls, 1);
        // The answer pending at close is still stored for firm 1, while firm 2 was never started
        // and stays without a proposal.
        QCOMPARE(store().getFirmById(m_firmIds[0])->commercialProposal, u"<p>Позже</p>"_s);
        QVERIFY(!store().getFirmById(m_firmIds[1])->commercialProposal);
    }

    void readAndEditTheStoredProposal()
    {
        // Firm 1 has nested markup. Firm 2 has an empty stored proposal, which differs from having
        // none.
        seed({u"<div><p class=\"x\">Hello <b>world</b></p></div>"_s, QString()});
        remember();
        auto screen = openScreen();
        clickReadButton(screen.get(), m_firmIds[0]);
        auto *view = waitForDialog<ProposalViewDialog>(screen.get());
        QVERIFY(view);
        QCOMPARE(view->windowTitle(), u"Коммерческое предложение для Фирма 1"_s);
        // The view of the stored proposal has no regenerate button; the variant dialog has one.
        QVERIFY(!view->findChild<QPushButton *>(u"regenerateButton"_s));
        click(view->findChild<QPushButton *>(u"editTextButton"_s));

        auto *editor = waitForDialog<HtmlTextEditorDialog>(screen.get());
        QVERIFY(editor);
        // The paragraph is one editable block, and its text includes the bold word.
        QCOMPARE(editor->fields().size(), 1);
        QCOMPARE(editor->fields().at(0)->toPlainText(), u"Hello world"_s);
        replaceText(editor->fields().at(0), u"Привет"_s);
        click(editor->findChild<QPushButton *>(u"saveButton"_s));

        // Saving reopens a ProposalViewDialog with the edited text as a variant.
        auto *variant = waitForDialog<ProposalViewDialog>(screen.get());
        QVERIFY(variant);
        QCOMPARE(lastMessage(screen.get()).text, u"Текст КП обновлён"_s);
        // The words change; the markup around and inside the block stays.
        QCOMPARE(store().getFirmById(m_firmIds[0])->commercialProposal,
                 u"<div><p class=\"x\">Привет<b></b></p></div>"_s);
        // The edited text is kept as the firm's single variant.
        QCOMPARE(screen->state()->kpVariants.value(m_firmIds[0]).size(), 1);
        click(variant->findChild<QPushButton *>(u"closeButton"_s));

        // An empty stored proposal still shows the button, which then refuses.
        QVERIFY(cardData(screen.get(), m_firmIds[1], Role::ProposalPresentRole).toBool());
        clickReadButton(screen.get(), m_firmIds[1]);
        QCOMPARE(lastMessage(screen.get()).text, u"КП еще не сгенерировано"_s);
        QCOMPARE(lastMessage(screen.get()).kind, MessageBar::Kind::Warning);
    }

    void editorWithoutChangeOrBlocks()
    {
        seed({u"<p>Текст</p>"_s, u"<div>без блоков</div>"_s});
        remember();
        auto screen = openScreen();
        // The editor opens on the stored HTML itself, with no variant slot.
        screen->showHtmlTextEditor(screen->state()->firms.at(0), u"<p>Текст</p>"_s, std::nullopt);
        auto *editor = waitForDialog<HtmlTextEditorDialog>(screen.get());
        QVERIFY(editor);
        click(editor->findChild<QPushButton *>(u"saveButton"_s));
        QTRY_COMPARE(lastMessage(screen.get()).text, u"Изменений не внесено"_s);
        // Saving untouched text stores nothing and reports it with the Unchanged kind.
        QCOMPARE(lastMessage(screen.get()).kind, MessageBar::Kind::Unchanged);

        screen->showHtmlTextEditor(screen->state()->firms.at(1), u"<div>без блоков</div>"_s, std::nullopt);
        // Here the text sits only in a div, and no editor opens; only a message is shown.
        QTRY_COMPARE(lastMessage(screen.get()).text, u"В HTML не найдено текстовых блоков для редактирования"_s);
        QVERIFY(!openDialog<HtmlTextEditorDialog>(screen.get()));
    }

    void variantChipGeneratesThenShows()
    {
        seed({std::nullopt});
        remember();
        auto screen = openScreen();
        int calls = 0;
        slowModel(*screen, u"<p>Вариант</p>"_s, &calls);
        // Slot 1 is empty, so clicking its chip generates first and then opens the variant dialog.
        QVERIFY(!chipFilled(screen.get(), m_firmIds[0], 1));
        clickChip(screen.get(), m_firmIds[0], 1);
        auto *dialog = waitForDialog<ProposalViewDialog>(screen.get());
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), u"КП для Фирма 1 (вариант 2)"_s);
        QVERIFY(dialog->findChild<QPushButton *>(u"regenerateButton"_s));
        // The variant is stored with its slot number in proposalGeneratedBy, counted from 1.
        QCOMPARE(store().getFirmById(m_firmIds[0])->proposalGeneratedBy, u"AI Variant 2"_s);
        QTRY_VERIFY(chipFilled(screen.get(), m_firmIds[0], 1));
        click(dialog->findChild<QPushButton *>(u"closeButton"_s));
        QCOMPARE(calls, 1);
    }

    void jumpWithoutProposal()
    {
        // Neither the missing proposal nor the empty one counts, so jump has nowhere to go.
        seed({std::nullopt, QString()});
        remember();
        auto screen = openScreen();
        click(button(screen.get(), u"jumpButton"_s));
        QCOMPARE(lastMessage(screen.get()).text, u"КП ещё не сгенерировано"_s);
        QCOMPARE(lastMessage(screen.get()).kind, MessageBar::Kind::Warning);
    }

    // The remembered firm is outside the ticked group: the jump falls back to the latest
    // updated firm with a proposal and lights its card for a while.
    void jumpToTheLatestProposal()
    {
        seed({u"<p>a</p>"_s, u"<p>b</p>"_s, std::nullopt});
        // Firm 2 gets the later updatedAt, so it is the latest updated firm with a proposal.
        for (int i = 0; i < 2; ++i) {
            Firm firm = *store().getFirmById(m_firmIds[i]);
            firm.updatedAt = i == 1 ? u"2025-03-02T10:00:00.000"_s : u"2025-03-01T10:00:00.000"_s;
            TestSupport::await(store().updateFirm(firm));
        }
        remember();
        // No seeded firm has this id, so the remembered firm is not in the list.
        SettingsStore::setInt(GroupKpGenerationState::lastGeneratedFirmIdKey(), 987654);
        auto screen = openScreen();
        // Since the remembered firm is not listed, no card is lit at load.
        for (const qint64 id : std::as_const(m_firmIds))
            QVERIFY(!cardData(screen.get(), id, Role::HighlightedRole).toBool());
        click(button(screen.get(), u"jumpButton"_s));
        QTRY_VERIFY(cardData(screen.get(), m_firmIds[1], Role::HighlightedRole).toBool());
        // Jumping also replaces the remembered firm with the one jumped to.
        QCOMPARE(screen->state()->lastGeneratedFirmId, m_firmIds[1]);
        // The highlight goes out by itself within 4 s.
        QTRY_VERIFY_WITH_TIMEOUT(!cardData(screen.get(), m_firmIds[1], Role::HighlightedRole).toBool(), 4000);
    }

    void storedLastFirmIsLitOnLoading()
    {
        seed({u"<p>a</p>"_s, std::nullopt});
        remember();
        SettingsStore::setInt(GroupKpGenerationState::lastGeneratedFirmIdKey(), m_firmIds[0]);
        auto screen = openScreen();
        // The remembered firm is lit once loading ends and goes out later, like after a jump.
        QTRY_VERIFY(cardData(screen.get(), m_firmIds[0], Role::HighlightedRole).toBool());
        QVERIFY(!cardData(screen.get(), m_firmIds[1], Role::HighlightedRole).toBool());
        QTRY_VERIFY_WITH_TIMEOUT(!cardData(screen.get(), m_firmIds[0], Role::HighlightedRole).toBool(), 4000);
    }

    void templatePreviewAndEdit()
    {
        seed({std::nullopt});
        remember();
        auto screen = openScreen();
        // Drops URLs from earlier tests so that only this preview is compared.
        m_opened.clear();
        click(screen->findChild<QToolButton *>(u"viewTemplate_%1"_s.arg(m_templateId)));
        // The preview file is written to the documents folder under a name holding the template
        // id. Its content is BrowserPreview::document wrapped around the template HTML.
        const QString path = QDir(TestSupport::documentsPath()).filePath(u"template_preview_%1.html"_s.arg(m_templateId));
        QTRY_COMPARE(m_opened, QList<QUrl>{QUrl::fromLocalFile(path)});
        QCOMPARE(QString::fromUtf8(TestSupport::readFile(path)), BrowserPreview::document(u"<p>Здравствуйте, {{name}}</p>"_s));

        click(screen->findChild<QToolButton *>(u"editTemplate_%1"_s.arg(m_templateId)));
        auto *dialog = waitForDialog<TemplateEditDialog>(screen.get());
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), u"Редактировать шаблон"_s);
        QPushButton *save = nullptr;
        for (QPushButton *candidate : dialog->findChildren<QPushButton *>())
            if (candidate->text() == u"Сохранить"_s)
                save = candidate;
        QVERIFY(save);
        // With an empty name the save is refused: the dialog stays open and the stored name is
        // unchanged.
        dialog->form()->setValues(QString(), u"Тема"_s, u"<h1>{{name}}</h1>"_s);
        click(save);
        QTest::qWait(50);
        QVERIFY(dialog->isVisible());
        QCOMPARE(store().getEmailTemplateById(m_templateId)->name, u"Шаблон КП"_s);
        dialog->form()->setValues(u"Новый"_s, u"Тема"_s, u"<h1>{{name}}</h1>"_s);
        click(save);
        QTRY_COMPARE(lastMessage(screen.get()).text, u"Шаблон успешно обновлен"_s);
        // A valid save updates the store, the state's selected template and the label.
        QCOMPARE(screen->state()->selectedTemplate->htmlContent, u"<h1>{{name}}</h1>"_s);
        QCOMPARE(store().getEmailTemplateById(m_templateId)->name, u"Новый"_s);
        QTRY_COMPARE(labelText(screen.get(), u"templateLabel"_s), u"Шаблон: Новый"_s);
    }

    // A value set without a click (assistive technology, automation) counts as a click does.
    void tickSetProgrammaticallyCounts()
    {
        seed({std::nullopt});
        auto screen = openScreen();
        auto *box = screen->findChild<QCheckBox *>(u"groupBox_%1"_s.arg(m_groupId));
        auto *radio = screen->findChild<QRadioButton *>(u"templateRadio_%1"_s.arg(m_templateId));
        QVERIFY(box && radio);
        // setChecked emits no click, yet the group still counts as ticked.
        box->setChecked(true);
        QTRY_COMPARE(labelText(screen.get(), u"groupsHeader"_s), u"Выбрано: 1"_s);
        QTRY_COMPARE(labelText(screen.get(), u"firmsHeader"_s), u"Всего: 1"_s);
        radio->setChecked(true);
        QTRY_VERIFY(button(screen.get(), u"generateButton"_s)->isEnabled());
        QCOMPARE(labelText(screen.get(), u"templateLabel"_s), u"Шаблон: Шаблон КП"_s);
        // The ticked group is written to settings as a list of id strings.
        QCOMPARE(SettingsStore::getStringList(GroupKpGenerationState::selectedGroupIdsKey()),
                 QStringList{QString::number(m_groupId)});
        // Unticking the chosen template's radio keeps the choice: one is replaced, never cleared.
        radio->setChecked(false);
        QTRY_VERIFY(radio->isChecked());
        // Unticking the last group sets the count to 0 and disables generate even though a
        // template is still chosen.
        box->setChecked(false);
        QTRY_COMPARE(labelText(screen.get(), u"groupsHeader"_s), u"Выбрано: 0"_s);
        QTRY_VERIFY(!button(screen.get(), u"generateButton"_s)->isEnabled());
    }

    // The card's painted buttons are menu entries too, for the keyboard and assistive technology.
    void firmMenuOffersTheCardActions()
    {
        seed({u"<p>КП</p>"_s, std::nullopt});
        remember();
        auto screen = openScreen();
        QListView *list = screen->firmList();
        const auto menuTexts = [&](qint64 firmId) {
            // The signal is emitted directly at the card's centre instead of sending a right
            // click.
            Q_EMIT list->customContextMenuRequested(list->visualRect(screen->firmIndex(firmId)).center());
            QStringList texts;
            // Menus are found by object name, and only the visible one is read. When its first
            // entry is "Прочитать КП" it is triggered, which opens the proposal view checked
            // below.
            for (QMenu *menu : screen->findChildren<QMenu *>(u"firmMenu"_s)) {
                if (!menu->isVisible())
                    continue;
                for (QAction *action : menu->actions())
                    texts << action->text();
                if (texts.first() == u"Прочитать КП"_s)
                    menu->actions().first()->trigger();
                menu->close();
            }
            return texts;
        };
        // A firm without a proposal offers only generation for each of the three slots.
        QCOMPARE(menuTexts(m_firmIds[1]), (QStringList{u"Вариант 1 — сгенерировать"_s, u"Вариант 2 — сгенерировать"_s,
                                                       u"Вариант 3 — сгенерировать"_s}));
        // With a stored proposal, slot 0 counts as filled, so its entry opens instead of
        // generating.
        QCOMPARE(menuTexts(m_firmIds[0]), (QStringList{u"Прочитать КП"_s, u"Вариант 1 — открыть"_s,
                                                       u"Вариант 2 — сгенерировать"_s, u"Вариант 3 — сгенерировать"_s}));
        auto *view = waitForDialog<ProposalViewDialog>(screen.get());
        QVERIFY(view);
        QCOMPARE(view->windowTitle(), u"Коммерческое предложение для Фирма 1"_s);
        view->reject();
    }

    // With only a few cards on screen, each firm in work is scrolled to the top of the list.
    void runBringsTheFirmInWorkIntoView()
    {
        // Eight firms, all without a proposal, so each one is generated in turn.
        seed(QList<std::optional<QString>>(8));
        remember();
        auto screen = openScreen();
        // The smaller size fits only a few cards, so later firms can only be shown by scrolling.
        screen->resize(1000, 560);
        QCoreApplication::processEvents();
        int calls = 0;
        slowModel(*screen, u"<p>Готово</p>"_s, &calls);
        QSignalSpy finished(screen.get(), &GroupKpGenerationScreen::generationFinished);
        click(button(screen.get(), u"generateButton"_s));
        QListView *list = screen->firmList();
        for (int i = 0; i < m_firmIds.size(); ++i) {
            QTRY_COMPARE_WITH_TIMEOUT(labelText(screen.get(), u"currentFirmLabel"_s), u"Генерация: Фирма %1"_s.arg(i + 1), 4000);
            const QModelIndex index = screen->firmIndex(m_firmIds[i]);
            // Its top at the top of the list, or as near as the end of the list allows.
            const auto shown = [&] {
                const int top = list->visualRect(index).top();
                const bool atEnd = list->verticalScrollBar()->value() == list->verticalScrollBar()->maximum();
                // The card is visible and its top is within 8 px of the list's top. The 8 px limit
                // is waived once the scroll bar is at its maximum, since the last cards cannot
                // reach the top.
                return top >= 0 && top < list->viewport()->height() && (top <= 8 || atEnd);
            };
            QTRY_VERIFY2(shown(), qPrintable(u"firm %1 at %2, scroll %3"_s.arg(i + 1)
                                                 .arg(list->visualRect(index).top())
                                                 .arg(list->verticalScrollBar()->value())));
        }
        // The list must have scrolled at least once during the run.
        QVERIFY(list->verticalScrollBar()->value() > 0);
        QVERIFY(!finished.isEmpty() || finished.wait(5000));
    }

    // A failed call on a firm with a proposal shows an error and opens no variant.
    void failedVariantKeepsTheProposal()
    {
        seed({u"<p>Хорошее КП</p>"_s});
        remember();
        auto screen = openScreen();
        screen->state()->setGenerator([](const Firm &, QString) -> QCoro::Task<RecordMap> {
            // A failed answer carries success false and the text under "error".
            co_return RecordMap{{u"success"_s, false}, {u"error"_s, u"API returned error: 401"_s}};
        });
        clickChip(screen.get(), m_firmIds[0], 1);
        // The message is the error text after a fixed prefix, with the Error kind.
        QTRY_COMPARE(lastMessage(screen.get()).text, u"Ошибка генерации варианта: API returned error: 401"_s);
        QCOMPARE(lastMessage(screen.get()).kind, MessageBar::Kind::Error);
        QVERIFY(!openDialog<ProposalViewDialog>(screen.get()));
        QCOMPARE(store().getFirmById(m_firmIds[0])->commercialProposal, u"<p>Хорошее КП</p>"_s);
        QVERIFY(!chipFilled(screen.get(), m_firmIds[0], 1));
        QVERIFY(chipFilled(screen.get(), m_firmIds[0], 0));
        // A value of -1 means that no slot is being generated any more.
        QCOMPARE(cardData(screen.get(), m_firmIds[0], Role::GeneratingSlotRole).toInt(), -1);
    }

    // The screen's look under the application's style sheet: the cards keep the card look
    // and the variant dialog's "Перегенерировать" is orange.
    void cardsAndRegenerateButtonLook()
    {
        seed({u"<p>КП</p>"_s});
        remember();
        auto screen = openScreen();
        // The application's style sheet is applied so the colours checked below are the ones it
        // produces.
        screen->setStyleSheet(Theme::styleSheet());
        QCoreApplication::processEvents();
        const QList<Card *> cards = screen->findChildren<Card *>();
        // The screen has three Card widgets. Each must carry a cardName property and show white 6
        // px in from its left edge.
        QCOMPARE(cards.size(), 3);
        for (Card *card : cards) {
            QVERIFY(!card->property("cardName").toString().isEmpty());
            const QImage image = card->grab().toImage();
            QCOMPARE(image.pixelColor(6, image.height() / 2), QColor(Qt::white));
        }

        // "Варианты:" is whole before the first chip, in a small font as in a large one.
        const QRect card(0, 0, 600, 120);
        // Three font sizes, each with and without the read button: the label rect must hold the
        // whole text, and chip 0 must start after it.
        for (const int pixels : {11, 14, 20}) {
            QFont font = screen->firmList()->font();
            font.setPixelSize(pixels);
            const int textWidth = QFontMetrics(font).horizontalAdvance(GroupFirmCardDelegate::variantsLabel());
            for (const bool readShown : {false, true}) {
                const QRect label = GroupFirmCardDelegate::variantsLabelRect(card, readShown, font);
                QVERIFY2(label.width() >= textWidth, qPrintable(QString::number(pixels)));
                QVERIFY(GroupFirmCardDelegate::chipRect(card, 0, readShown, font).left() > label.left() + textWidth);
            }
        }

        // Slot 0 is passed directly, so no model call is made.
        screen->showVariantDialog(screen->state()->firms.at(0), u"<p>КП</p>"_s, 0);
        auto *dialog = waitForDialog<ProposalViewDialog>(screen.get());
        QVERIFY(dialog);
        auto *regenerate = dialog->findChild<QPushButton *>(u"regenerateButton"_s);
        QVERIFY(regenerate);
        const QImage image = regenerate->grab().toImage();
        // The pixel 3 px in, at mid-height, shows the button's fill colour, which must be the
        // theme's warning colour.
        QCOMPARE(image.pixelColor(3, image.height() / 2), Theme::warning());
        dialog->reject();
    }

    // Every control of the screen has a name for assistive technology, icon buttons and the
    // template radio buttons included.
    void everyControlHasAnAccessibleName()
    {
        seed({u"<p>КП</p>"_s});
        remember();
        auto screen = openScreen();
        QList<QWidget *> controls;
        // Visible buttons, list views and progress bars are collected. At least 8 are expected, so
        // the loop cannot pass on an almost empty screen.
        for (QWidget *widget : screen->findChildren<QWidget *>()) {
            if (widget->isVisibleTo(screen.get()) &&
                (qobject_cast<QAbstractButton *>(widget) || qobject_cast<QListView *>(widget) ||
                 qobject_cast<QProgressBar *>(widget)))
                controls << widget;
        }
        QVERIFY(controls.size() >= 8);
        for (QWidget *control : std::as_const(controls)) {
            QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(control);
            QVERIFY(accessible);
            // The failure message names the widget's class and object name, so the widget without
            // a name can be found.
            QVERIFY2(!accessible->text(QAccessible::Name).trimmed().isEmpty(),
                     qPrintable(QString::fromLatin1(control->metaObject()->className()) + u" "_s + control->objectName()));
        }
        auto *radio = screen->findChild<QRadioButton *>(u"templateRadio_%1"_s.arg(m_templateId));
        // The template radio button is named after its template rather than having a generic name.
        QCOMPARE(QAccessible::queryAccessibleInterface(radio)->text(QAccessible::Name), u"Шаблон КП"_s);
    }
};

QTEST_MAIN(TestGroupKpGenerationScreen)
#include "tst_group_kp_generation_screen.moc"
