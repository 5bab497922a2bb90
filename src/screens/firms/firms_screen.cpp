#include "screens/firms/firms_screen.h"

#include "platform/app_error.h"
#include "screens/common/card_list_page.h"
#include "screens/common/icons.h"
#include "screens/common/navigator.h"
#include "screens/common/theme.h"
#include "screens/firms/firm_card_delegate.h"
#include "screens/firms/firm_list_model.h"
#include "screens/firms/import_firms_screen.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace quillora {

using namespace Qt::StringLiterals;

namespace {

// Where the information box sends users who need a company base.
const QString kCompanyBasesSite = u"https://firm-bases.example.com"_s;

QPushButton *floatingButton(const QString &icon, const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(Icons::icon(icon, Qt::white), text, parent);
    button->setStyleSheet(u"QPushButton { border-radius: 20px; padding: 10px 18px; }"_s);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// The list keeps a strip clear under its last card for the floating buttons, so a card's own
// buttons are never under them, however far the list is scrolled.
class FirmListView : public QListView {
public:
    using QListView::QListView;
    void setRoomUnderCards(int pixels)
    {
        if (viewportMargins().bottom() != pixels)
            setViewportMargins(0, 0, 0, pixels);
    }
};

} // namespace

FirmsScreen::FirmsScreen(QWidget *parent)
    : QWidget(parent), m_firstLoad(this, [this] { return fetchFirms(); }, [this] { showFirms(); })
{
    setObjectName(u"FirmsScreen"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);

    auto *filter = new QHBoxLayout;
    auto *filterLabel = new QLabel(u"Группа: "_s, this);
    filter->addWidget(filterLabel);
    m_groupFilter = new QComboBox(this);
    m_groupFilter->setObjectName(u"GroupFilter"_s);
    m_groupFilter->setPlaceholderText(u"Все фирмы"_s);
    m_groupFilter->setMinimumWidth(260);
    // A refill blocks the box's signals, so only a choice (by click, keyboard, an assistive
    // tool or setCurrentIndex) gets here.
    m_groupFilter->setAccessibleName(u"Группа"_s);
    // The open list is a window of its own, announced by its own name.
    m_groupFilter->view()->setAccessibleName(u"Группа"_s);
    connect(m_groupFilter, &QComboBox::currentIndexChanged, this, [this](int index) {
        const QVariant value = m_groupFilter->itemData(index);
        m_selectedGroupId = value.isValid() ? std::optional<qint64>(value.toLongLong()) : std::nullopt;
        showFirms();
    });
    filter->addWidget(m_groupFilter);
    filter->addStretch(1);
    layout->addLayout(filter);

    m_area = new CardListPage(QString(), CardListPage::Look::FirmBase, this);
    m_area->setEmptyText(u"Нет фирм для отображения"_s);
    // Adding a single firm is not settled yet; the button is there, without an action.
    m_area->addEmptyButton(QString(), u"Добавить фирму"_s, u"add"_s);

    m_list = new FirmListView(m_area);
    m_list->setObjectName(u"FirmList"_s);
    m_list->setAccessibleName(u"Фирмы"_s);
    m_model = new FirmListModel(m_list);
    m_delegate = new FirmCardDelegate(m_list);
    m_list->setModel(m_model);
    m_list->setItemDelegate(m_delegate);
    m_list->setMouseTracking(true);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setFrameShape(QFrame::NoFrame);
    // Laid out in batches, so a list of 100k firms appears at once and fills in while shown.
    m_list->setLayoutMode(QListView::Batched);
    m_list->setBatchSize(500);
    m_list->setStyleSheet(u"QListView { background: transparent; }"_s);
    const auto showFirmMenu = [this](const QPoint &at) {
        // Editing and deleting a single firm are not settled yet: the entries are shown only.
        QMenu menu(this);
        menu.setObjectName(u"FirmMenu"_s);
        menu.addAction(Icons::icon(u"edit"_s), u"Редактировать"_s);
        menu.addAction(Icons::icon(u"delete"_s), u"Удалить"_s);
        menu.exec(at);
    };
    connect(m_delegate, &FirmCardDelegate::menuRequested, this,
            [showFirmMenu](const QModelIndex &, const QPoint &at) { showFirmMenu(at); });
    // The card's "⋮" is painted; the same menu as the list's context menu keeps it reachable
    // from the keyboard (the menu key on the current card) and by assistive technology.
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_list, &QListView::customContextMenuRequested, this, [this, showFirmMenu](const QPoint &position) {
        QModelIndex index = m_list->indexAt(position);
        if (!index.isValid())
            index = m_list->currentIndex();
        if (index.isValid())
            showFirmMenu(m_list->viewport()->mapToGlobal(FirmCardDelegate::menuButtonRect(m_list->visualRect(index)).center()));
    });
    m_area->setListPage(m_list);
    layout->addWidget(m_area, 1);

    m_infoBox = new QFrame(this);
    m_infoBox->setObjectName(u"CompanyBasesInfo"_s);
    m_infoBox->setStyleSheet(u"QFrame#CompanyBasesInfo { background:#E3F2FD; border:1px solid #BBDEFB; border-radius:8px; }"_s);
    auto *info = new QVBoxLayout(m_infoBox);
    info->setContentsMargins(12, 10, 12, 10);
    auto *infoTitle = new QLabel(u"Покупка баз компаний"_s, m_infoBox);
    infoTitle->setStyleSheet(u"font-weight: bold;"_s);
    info->addWidget(infoTitle);
    auto *infoText = new QLabel(m_infoBox);
    infoText->setTextFormat(Qt::RichText);
    infoText->setOpenExternalLinks(true);
    infoText->setWordWrap(true);
    infoText->setText(u"Базы компаний вы можете купить на сайте <a href=\""_s + kCompanyBasesSite + u"\">"_s
                      + kCompanyBasesSite.toHtmlEscaped()
                      + u"</a>. Любые города, страны, любые рубрики и сферы деятельности."_s);
    info->addWidget(infoText);
    layout->addWidget(m_infoBox);

    m_importButton = floatingButton(u"upload_file"_s, u"Импорт фирм"_s, this);
    m_importButton->setObjectName(u"FloatingImportButton"_s);
    connect(m_importButton, &QPushButton::clicked, this, &FirmsScreen::openImport);
    m_addButton = floatingButton(u"add"_s, u"Добавить фирму"_s, this);
    m_addButton->setObjectName(u"FloatingAddButton"_s);

    fillGroupFilter();
    m_area->showPage(CardListPage::Page::Loading);
    m_infoBox->hide();
    m_area->installEventFilter(this);
}

bool FirmsScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_area && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        placeFloatingButtons();
    return QWidget::eventFilter(watched, event);
}

void FirmsScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    placeFloatingButtons();
    if (!m_firstLoad.started())
        reload();
}

void FirmsScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeFloatingButtons();
}

void FirmsScreen::placeFloatingButtons()
{
    m_addButton->adjustSize();
    m_importButton->adjustSize();
    // Over the lower right corner of the list area, clear of the information box below it.
    const QRect area = m_area->geometry();
    const int right = area.right() - 16;
    const int bottom = area.bottom() - 12;
    m_addButton->move(right - m_addButton->width(), bottom - m_addButton->height());
    m_importButton->move(right - m_importButton->width(), m_addButton->y() - 10 - m_importButton->height());
    static_cast<FirmListView *>(m_list)->setRoomUnderCards(std::max(0, area.bottom() - m_importButton->y() + 8));
    m_importButton->raise();
    m_addButton->raise();
}

void FirmsScreen::reload()
{
    // Both start together; each shows its result when it arrives.
    if (m_firstLoad.started())
        m_firstLoad.reload();
    else
        m_firstLoad.start();
    loadGroups();
}

QCoro::Task<void> FirmsScreen::fetchFirms()
{
    QPointer<FirmsScreen> self(this);
    FirmList firms = co_await FirmDao().getAllFirms();
    if (self)
        m_firms = std::move(firms);
}

QCoro::Task<void> FirmsScreen::loadGroups()
{
    QPointer<FirmsScreen> self(this);
    try {
        QList<FirmGroup> groups = co_await FirmDao().getAllGroupsWithCounts();
        if (!self)
            co_return;
        m_groups = std::move(groups);
    } catch (const std::exception &) {
        // The drop-down keeps only "Все фирмы".
        if (!self)
            co_return;
        m_groups.clear();
    }
    fillGroupFilter();
}

void FirmsScreen::fillGroupFilter()
{
    const QSignalBlocker blocker(m_groupFilter);
    m_groupFilter->clear();
    m_groupFilter->addItem(u"Все фирмы"_s);
    int current = 0;
    for (const FirmGroup &group : m_groups) {
        m_groupFilter->addItem(group.name + u" ("_s + QString::number(group.firmsCount.value_or(0)) + u')',
                               group.id ? QVariant(*group.id) : QVariant());
        if (m_selectedGroupId && group.id == m_selectedGroupId)
            current = m_groupFilter->count() - 1;
    }
    m_groupFilter->setCurrentIndex(current);
}

FirmList FirmsScreen::filteredFirms() const
{
    if (!m_selectedGroupId)
        return m_firms;
    FirmList shown;
    for (const Firm &firm : m_firms) {
        if (firm.groupId == m_selectedGroupId)
            shown.append(firm);
    }
    return shown;
}

void FirmsScreen::showFirms()
{
    if (m_firstLoad.isLoading()) {
        m_state = State::Loading;
    } else if (m_firstLoad.failed()) {
        m_state = State::Failed;
    } else {
        FirmList shown = filteredFirms();
        m_state = shown.isEmpty() ? State::Empty : State::List;
        m_model->setFirms(std::move(shown));
    }
    m_area->showPage(m_state == State::Loading  ? CardListPage::Page::Loading
                     : m_state == State::Failed ? CardListPage::Page::Error
                     : m_state == State::Empty  ? CardListPage::Page::Empty
                                                : CardListPage::Page::List);
    m_infoBox->setVisible(m_state == State::Empty || m_state == State::List);
    placeFloatingButtons();
}

void FirmsScreen::openImport()
{
    // Without a callback: this list shows the new firms the next time it is made.
    if (Navigator *navigator = Navigator::of(this))
        navigator->push(new ImportFirmsScreen());
}

} // namespace quillora
