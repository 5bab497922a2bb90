/*
 * Drives ProposalsScreen through its widgets against a ModelStandIn that answers the screen's
 * model requests, with every test starting from an emptied account folder and a freshly
 * initialised local store. Firms, groups and templates are stored with the ProposalFixture helpers
 * before the screen opens. Each test then waits with QTRY for the screen state to load them, acts
 * through ScreenDriver clicks or by awaiting the screen's coroutines directly, and checks the
 * stored firm via firmById, the card status and the last MessageBar text. File URLs the screen
 * hands to QDesktopServices land in UrlCatcher, so no browser is started.
 */
#include "data/email_template_dao.h"
#include "data/firm_dao.h"
#include "platform/folders.h"
#include "platform/settings_store.h"
#include "model_stand_in.h"
#include "screen_driver.h"
#include "screens/common/message_bar.h"
#include "screens/proposals/proposal_firm_card.h"
#include "screens/proposals/proposal_preview.h"
#include "screens/proposals/proposals_screen.h"
#include "services/model/browser_preview.h"
#include "data/store/local_storage_service.h"
#include "proposal_fixture.h"
#include "test_support.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace quillora;
using namespace std::chrono_literals;

using namespace ProposalFixture;

namespace {

// Shorthand for the store singleton that init empties and re-initialises before each test.
LocalStorageService &store() { return LocalStorageService::instance(); }


// setCurrentIndex alone emits currentIndexChanged but not activated, which Qt emits only for a
// user's choice; emitting it by hand makes the screen react as it would to a real pick.
void choose(QComboBox *combo, int index)
{
    combo->setCurrentIndex(index);
    Q_EMIT combo->activated(index);
}

// Item texts in combo order; an empty combo gives an empty list.
QStringList comboItems(QComboBox *combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

// findChildren also returns dialogs that were closed but not yet deleted, so only a visible one
// counts; nullptr is what the tests check to prove a dialog has closed.
QDialog *dialogNamed(QWidget *screen, const QString &name)
{
    for (QDialog *dialog : screen->findChildren<QDialog *>(name)) {
        if (dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// First push button whose text matches exactly; nullptr makes ScreenDriver::click fail its QVERIFY
// instead of crashing.
QPushButton *button(QWidget *dialog, const QString &text)
{
    for (QPushButton *candidate : dialog->findChildren<QPushButton *>()) {
        if (candidate->text() == text)
            return candidate;
    }
    return nullptr;
}

// Empty text when the screen has no MessageBar, so a comparison fails rather than dereferencing
// null.
QString lastBar(QWidget *screen)
{
    MessageBar *bar = MessageBar::find(screen);
    return bar ? bar->current().text : QString();
}

} // namespace

// Installed as the "file" URL handler; QDesktopServices invokes the handler by the method name
// passed at registration, so open must stay a slot.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // URLs in the order they were opened, cleared before each test.
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl &url) { opened.append(url); }
};

class TestProposalsScreen : public QObject {
    Q_OBJECT

private:
    // Started once for the whole run and reset before each test, so its request count is per test.
    ModelStandIn m_model;
    UrlCatcher m_catcher;

    int requestCount() const { return int(m_model.requests().size()); }

    // Five state pacing steps and three scroll steps are cut to 1 ms so paced work ends well
    // inside the QTRY timeouts; the fixed size keeps the scroll geometry stable, and showing the
    // screen makes the isVisible checks meaningful. Resetting the returned pointer destroys the
    // screen.
    std::unique_ptr<ProposalsScreen> openScreen()
    {
        auto screen = std::make_unique<ProposalsScreen>();
        screen->state()->setPacing({1ms, 1ms, 1ms, 1ms, 1ms});
        screen->setScrollPacing({1ms, 1ms, 1ms});
        screen->resize(900, 700);
        screen->show();
        return screen;
    }

private Q_SLOTS:
    void initTestCase()
    {
        SettingsStore::setInt(u"user_id"_s, 3);
        QVERIFY2(m_model.start(), qPrintable(m_model.errorText()));
        m_model.saveOpenAiConfig(u"sk-1234"_s);
        // Every file URL opened from now on goes to m_catcher.open.
        QDesktopServices::setUrlHandler(u"file"_s, &m_catcher, "open");
    }

    // Removes the handler before the catcher, a member of this test object, is destroyed.
    void cleanupTestCase() { QDesktopServices::unsetUrlHandler(u"file"_s); }

    void init()
    {
        m_model.reset();
        m_catcher.opened.clear();
        // Deleting the account folder and awaiting init gives each test an empty base.
        QDir(LocalStorageService::accountFolder()).removeRecursively();
        TestSupport::await(store().init());
    }

    void listShowsProposalStatesAndFiltersByGroup()
    {
        // Two groups, one left empty, to check the per-group counts and the empty-group case.
        const qint64 group = storedGroup(u"Цветы"_s);
        storedGroup(u"Пустая"_s);
        // Proposal with a generator label, proposal without one, and a label with no proposal: one
        // firm per card state under test.
        const qint64 labelled = storedFirm(u"Ромашка"_s, group, u"<p>КП</p>"_s, u"DeepSeek AI"_s);
        const qint64 unlabelled = storedFirm(u"Лилия"_s, group, u"<p>КП</p>"_s);
        const qint64 emptied = storedFirm(u"Роза"_s, {}, QString(), u"Ручной ввод"_s);
        auto screen = openScreen();
        // Loading is asynchronous, so the counts are polled until they arrive.
        QTRY_COMPARE(screen->state()->firms().size(), 3);
        QTRY_COMPARE(screen->state()->groups().size(), 2);

        auto *filter = screen->findChild<QComboBox *>(u"groupFilter"_s);
        // First entry shows every firm; each group follows with its firm count, so the flower
        // group has 2 and the empty one 0; the rose firm has no group and is counted in neither.
        QCOMPARE(comboItems(filter), (QStringList{u"Все фирмы"_s, u"Цветы (2)"_s, u"Пустая (0)"_s}));
        // A missing label and an empty label both yield an empty string here.
        const auto generatedLine = [&](qint64 id) {
            auto *line = screen->cardFor(id)->findChild<QLabel *>(u"generatedBy"_s);
            return line ? line->text() : QString();
        };
        QCOMPARE(screen->cardFor(labelled)->statusName(), u"done"_s);
        QCOMPARE(generatedLine(labelled), u"Сгенерировано: DeepSeek AI"_s);
        QCOMPARE(generatedLine(unlabelled), u"Сгенерировано: Неизвестно"_s);
        // An empty proposal counts as pending even though a generator label is stored, and it
        // shows neither a generated line nor a view button.
        QCOMPARE(screen->cardFor(emptied)->statusName(), u"pending"_s);
        QCOMPARE(generatedLine(emptied), QString());
        QVERIFY(!screen->cardFor(emptied)->viewButton()->isVisibleTo(screen.get()));
        QVERIFY(screen->cardFor(labelled)->viewButton()->isVisibleTo(screen.get()));

        // Index 1 is the first group; the ungrouped firm loses its card.
        choose(filter, 1);
        QVERIFY(screen->cardFor(labelled));
        QVERIFY(!screen->cardFor(emptied));
        // The empty group hides every card, yet the empty-base text must stay hidden.
        choose(filter, 2);
        QVERIFY(!screen->cardFor(labelled));
        // An empty group is not an empty base.
        QVERIFY(!screen->findChild<QLabel *>(u"emptyText"_s)->isVisible());

        // The mass generation waits for a template.
        auto *mass = screen->findChild<QPushButton *>(u"massGenerationButton"_s);
        // No template is chosen yet, so mass generation is disabled.
        QVERIFY(!mass->isEnabled());
    }

    void emptyBaseShowsTheEmptyText()
    {
        auto screen = openScreen();
        // A fixed wait, since an empty base gives no card or count to poll for.
        QTest::qWait(50);
        QVERIFY(screen->findChild<QLabel *>(u"emptyText"_s)->isVisible());
    }

    void previewOpensInBrowserAndLeadsToManualEntry()
    {
        // The h1 supplies the preview title and the class attribute gives the browser copy
        // something to rewrite.
        const QString proposal = u"<h1>Для Ромашки</h1><div class=\"section\"><p>Текст</p></div>"_s;
        const qint64 id = storedFirm(u"Ромашка"_s, {}, proposal, u"DeepSeek AI"_s);
        auto screen = openScreen();
        QTRY_VERIFY(screen->cardFor(id));
        // The browser copy lives in the documents folder, named by firm id.
        const QString path = QDir(Folders::documentsPath()).filePath(u"proposal_%1.html"_s.arg(id));

        // Round 1 first plants stale content at the path, showing that an existing copy is
        // overwritten.
        for (int round = 0; round < 2; ++round) {
            ScreenDriver::click(screen->cardFor(id)->viewButton());
            QDialog *preview = dialogNamed(screen.get(), u"proposalPreviewDialog"_s);
            QVERIFY(preview);
            QCOMPARE(preview->windowTitle(), u"Коммерческое предложение для Ромашка"_s);
            QCOMPARE(preview->findChild<ProposalPreview *>()->titleText(), u"Для Ромашки"_s);
            if (round == 1)
                TestSupport::writeFile(path, "older content");
            ScreenDriver::click(button(preview, u"Открыть в браузере"_s));
            // The copy is made off the window's thread; the browser opens once it is written.
            QTRY_COMPARE(m_catcher.opened.size(), round + 1);
            // The browser's copy forbids scripts; the stored proposal stays as it was.
            QCOMPARE(QString::fromUtf8(TestSupport::readFile(path)), BrowserPreview::document(proposal));
            // Opening in the browser must not touch the stored proposal.
            QCOMPARE(firmById(id).commercialProposal, std::optional<QString>(proposal));
            QCOMPARE(m_catcher.opened.last(), QUrl::fromLocalFile(path));
            // The preview closes itself after the browser opens.
            QTRY_VERIFY(!dialogNamed(screen.get(), u"proposalPreviewDialog"_s));
        }

        ScreenDriver::click(screen->cardFor(id)->viewButton());
        // Edit replaces the preview with the manual dialog, prefilled with the raw HTML.
        ScreenDriver::click(button(dialogNamed(screen.get(), u"proposalPreviewDialog"_s), u"Редактировать"_s));
        QDialog *manual = dialogNamed(screen.get(), u"manualProposalDialog"_s);
        QVERIFY(manual);
        QVERIFY(!dialogNamed(screen.get(), u"proposalPreviewDialog"_s));
        auto *field = manual->findChild<QPlainTextEdit *>(u"proposalText"_s);
        QCOMPARE(field->toPlainText(), proposal);
        // Tab moves on to the dialog's buttons and types nothing.
        field->setFocus(Qt::TabFocusReason);
        QTest::keyClick(field, Qt::Key_Tab);
        QCOMPARE(field->toPlainText(), proposal);
        QVERIFY(manual->focusWidget() != field);
        // replaceText selects all, deletes, then types through key events, so the Cyrillic text
        // reaches the field.
        ScreenDriver::replaceText(field, u"Новый текст"_s);
        ScreenDriver::click(button(manual, u"Сохранить"_s));
        QTRY_VERIFY(!dialogNamed(screen.get(), u"manualProposalDialog"_s));
        QCOMPARE(firmById(id).commercialProposal, std::optional<QString>(u"Новый текст"_s));
        // A manual save relabels the proposal as manual entry, whatever generated it before.
        QCOMPARE(firmById(id).proposalGeneratedBy, std::optional<QString>(u"Ручной ввод"_s));
        QCOMPARE(lastBar(screen.get()), u"КП успешно сохранено"_s);
        // The card refreshes asynchronously, so it is polled.
        QTRY_COMPARE(screen->cardFor(id)->firm().commercialProposal, std::optional<QString>(u"Новый текст"_s));
    }

    void browserViewThatCannotBeWrittenShowsTheError()
    {
        const qint64 id = storedFirm(u"Ромашка"_s, {}, u"<p>КП</p>"_s);
        auto screen = openScreen();
        QTRY_VERIFY(screen->cardFor(id));
        // A folder in the file's place cannot be replaced by the file.
        const QString path = QDir(Folders::documentsPath()).filePath(u"proposal_%1.html"_s.arg(id));
        // Any leftover file goes first so mkpath can create a directory at exactly that path.
        QFile::remove(path);
        QVERIFY(QDir().mkpath(path));
        // Awaiting the coroutine directly lets the error be checked without the preview dialog.
        TestSupport::await(screen->openProposalInBrowser(firmById(id)));
        QVERIFY(lastBar(screen.get()).startsWith(u"Ошибка при открытии в браузере: "_s));
        QCOMPARE(m_catcher.opened.size(), 0);
        // The documents folder is not under the account folder that init deletes, so the directory
        // is removed here.
        QDir(path).removeRecursively();
    }

    void generationDialogTemplateChoice_data()
    {
        // Rows give how many templates exist, whether Start is enabled on opening, and the
        // preselected index, with -1 meaning none.
        QTest::addColumn<int>("templates");
        QTest::addColumn<bool>("enabledAtOnce");
        QTest::addColumn<int>("preselected");
        QTest::newRow("no template") << 0 << true << -1;
        QTest::newRow("one template is preselected") << 1 << true << 0;
        QTest::newRow("two templates wait for a choice") << 2 << false << -1;
    }
    void generationDialogTemplateChoice()
    {
        QFETCH(int, templates);
        QFETCH(bool, enabledAtOnce);
        QFETCH(int, preselected);
        for (int i = 0; i < templates; ++i)
            storedTemplate(u"Шаблон %1"_s.arg(i + 1), u"<p>Шаблон %1 для {{name}}</p>"_s.arg(i + 1));
        const qint64 id = storedFirm(u"Ромашка"_s);
        auto screen = openScreen();
        QTRY_VERIFY(screen->cardFor(id));

        ScreenDriver::click(screen->cardFor(id)->generateButton());
        QTRY_VERIFY(dialogNamed(screen.get(), u"generationDialog"_s));
        QDialog *dialog = dialogNamed(screen.get(), u"generationDialog"_s);
        // The card is marked queued while the dialog is open.
        QCOMPARE(screen->cardFor(id)->statusName(), u"queued"_s);
        QCOMPARE(dialog->findChild<QLabel *>(u"keyLine"_s)->text(), u"API ключ: •••••••"_s);
        auto *choice = dialog->findChild<QComboBox *>(u"dialogTemplateChoice"_s);
        QCOMPARE(choice->currentIndex(), preselected);
        QPushButton *start = button(dialog, u"Начать генерацию"_s);
        QCOMPARE(start->isEnabled(), enabledAtOnce);
        if (!enabledAtOnce) {
            // Index 1 is the second template; choosing one enables Start and the sample request
            // shows that template's unfilled text.
            choice->setCurrentIndex(1);
            QVERIFY(start->isEnabled());
            QVERIFY(dialog->findChild<QLabel *>(u"sampleRequest"_s)->text().contains(u"Шаблон 2 для {{name}}"_s));
        }
        ScreenDriver::click(start);
        QTRY_COMPARE(lastBar(screen.get()), u"КП успешно сгенерировано с помощью DeepSeek"_s);
        // Exactly one request, whatever row produced the choice.
        QCOMPARE(requestCount(), 1);
        QCOMPARE(firmById(id).proposalGeneratedBy, std::optional<QString>(u"DeepSeek AI"_s));
        QCOMPARE(screen->cardFor(id)->statusName(), u"done"_s);
    }

    void closingTheGenerationDialogLeavesNoHourglass()
    {
        const qint64 id = storedFirm(u"Ромашка"_s);
        auto screen = openScreen();
        QTRY_VERIFY(screen->cardFor(id));
        ScreenDriver::click(screen->cardFor(id)->generateButton());
        QTRY_VERIFY(dialogNamed(screen.get(), u"generationDialog"_s));
        // Escape closes the dialog without generating.
        QTest::keyClick(dialogNamed(screen.get(), u"generationDialog"_s), Qt::Key_Escape);
        QTRY_VERIFY(!dialogNamed(screen.get(), u"generationDialog"_s));
        // Cancelling returns the card from queued to pending and leaves no firm marked as
        // generating.
        QCOMPARE(screen->cardFor(id)->statusName(), u"pending"_s);
        QVERIFY(screen->state()->generatingFirmIds().isEmpty());
        QCOMPARE(requestCount(), 0);
    }

    void massGenerationRunsFromTheButton()
    {
        const qint64 a = storedFirm(u"Первая"_s);
        // The second firm already has a proposal, so mass generation skips it.
        const qint64 b = storedFirm(u"Вторая"_s, {}, u"<p>уже есть</p>"_s);
        const qint64 c = storedFirm(u"Третья"_s);
        storedTemplate(u"Основной"_s, u"<p>Привет, {{name}}</p>"_s);
        auto screen = openScreen();
        QTRY_COMPARE(screen->state()->templates().size(), 1);
        auto *mass = screen->findChild<QPushButton *>(u"massGenerationButton"_s);
        QVERIFY(!mass->isEnabled());
        // Mass generation stays disabled until a template is picked through activated.
        choose(screen->findChild<QComboBox *>(u"templateChoice"_s), 0);
        QCOMPARE(mass->text(), u"Генерация"_s);
        ScreenDriver::click(mass);
        // While running, the button turns into a pause button and the current firm is named.
        QCOMPARE(mass->text(), u"Пауза"_s);
        QVERIFY(screen->findChild<QLabel *>(u"currentGeneratingFirm"_s)->text().startsWith(u"Генерируется: "_s));
        QTRY_COMPARE(lastBar(screen.get()), u"Массовая генерация завершена"_s);
        QCOMPARE(mass->text(), u"Генерация"_s);
        // Two requests for three firms, because the one with a proposal was skipped.
        QCOMPARE(requestCount(), 2);
        QCOMPARE(firmById(a).proposalGeneratedBy, std::optional<QString>(u"DeepSeek AI (Массовая генерация)"_s));
        QCOMPARE(firmById(c).proposalGeneratedBy, std::optional<QString>(u"DeepSeek AI (Массовая генерация)"_s));
        QCOMPARE(firmById(b).commercialProposal, std::optional<QString>(u"<p>уже есть</p>"_s));
        QCOMPARE(screen->cardFor(c)->statusName(), u"done"_s);
    }

    void closingTheScreenDuringAMassRunStartsNoFurtherFirm()
    {
        const qint64 a = storedFirm(u"Первая"_s);
        const qint64 b = storedFirm(u"Вторая"_s);
        storedTemplate(u"Основной"_s, u"<p>{{name}}</p>"_s);
        // Each answer is delayed by half a second, so the first request is still in flight when
        // the screen is destroyed.
        m_model.setAnswer(200, ModelStandIn::chatCompletion(u"<p>ok</p>"_s), {{u"delaySeconds"_s, 0.5}});
        auto screen = openScreen();
        QTRY_COMPARE(screen->state()->templates().size(), 1);
        choose(screen->findChild<QComboBox *>(u"templateChoice"_s), 0);
        ScreenDriver::click(screen->findChild<QPushButton *>(u"massGenerationButton"_s));
        QTRY_COMPARE(requestCount(), 1);
        // Destroying the screen mid-run; the request already sent still completes and its proposal
        // is stored.
        screen.reset();
        QTRY_VERIFY(ProposalsScreenState::hasProposal(firmById(a)));
        // Time enough for a second request to show up if the run went on.
        QTest::qWait(300);
        QCOMPARE(requestCount(), 1);
        QVERIFY(!ProposalsScreenState::hasProposal(firmById(b)));
    }

    void scrollBuildsAndCentresAFirmFarDownTheList()
    {
        QList<qint64> ids;
        // Zero-padded two-digit numbers keep name order equal to creation order.
        for (int i = 0; i < 90; ++i)
            ids << storedFirm(u"Фирма %1"_s.arg(i, 2, 10, QChar(u'0')));
        auto screen = openScreen();
        QTRY_VERIFY(screen->cardFor(ids.first()));
        // The list builds cards lazily, so a firm near the end has none until scrolled to.
        QVERIFY(!screen->cardFor(ids.at(85)));
        TestSupport::await(screen->scrollToFirm(firmById(ids.at(85))));
        ProposalFirmCard *card = screen->cardFor(ids.at(85));
        QVERIFY(card);
        QScrollArea *list = screen->list();
        // Card centre in viewport coordinates: its y plus half its height, minus the scroll
        // offset.
        const int centre = card->y() + card->height() / 2 - list->verticalScrollBar()->value();
        // The centre may be off the viewport's middle by at most one card height.
        QVERIFY2(qAbs(centre - list->viewport()->height() / 2) <= card->height(),
                 qPrintable(u"card centre at %1 of %2"_s.arg(centre).arg(list->viewport()->height())));
        // A firm outside the filter scrolls nothing.
        const int before = list->verticalScrollBar()->value();
        Firm stranger;
        // An id no stored firm has, so the firm is outside the current filter.
        stranger.id = 999999;
        TestSupport::await(screen->scrollToFirm(stranger));
        QCOMPARE(list->verticalScrollBar()->value(), before);
    }

    void reformatAfterConfirmation()
    {
        const qint64 id = storedFirm(u"Ромашка"_s, {}, u"Свой текст"_s);
        auto screen = openScreen();
        QTRY_VERIFY(screen->cardFor(id));
        auto *reformat = screen->findChild<QToolButton *>(u"reformatButton"_s);

        ScreenDriver::click(reformat);
        auto *confirm = qobject_cast<QMessageBox *>(dialogNamed(screen.get(), u"reformatConfirmDialog"_s));
        QVERIFY(confirm);
        // Cancelling the confirmation leaves the stored text as it was.
        ScreenDriver::click(button(confirm, u"Отмена"_s));
        QTRY_VERIFY(!dialogNamed(screen.get(), u"reformatConfirmDialog"_s));
        QCOMPARE(firmById(id).commercialProposal, std::optional<QString>(u"Свой текст"_s));

        ScreenDriver::click(reformat);
        // Confirming reformats every proposal shown, here one, behind a progress dialog that
        // closes at the end.
        ScreenDriver::click(button(dialogNamed(screen.get(), u"reformatConfirmDialog"_s), u"Перегенерировать"_s));
        QTRY_COMPARE(lastBar(screen.get()), u"Успешно перегенерировано 1 из 1 КП"_s);
        QTRY_VERIFY(!dialogNamed(screen.get(), u"reformatProgressDialog"_s));
        // The reformatted proposal carries the company-info styling, and its label changes to
        // reformatted.
        QVERIFY(firmById(id).commercialProposal->contains(u".company-info"_s));
        QCOMPARE(firmById(id).proposalGeneratedBy, std::optional<QString>(u"Переформатировано"_s));
    }
};

// With QtWidgets included, QTEST_MAIN creates a QApplication, which widget tests need.
QTEST_MAIN(TestProposalsScreen)
#include "tst_proposals_screen.moc"
