/*
 * Lays out the dashboard as a top bar with settings and logout buttons over a scroll area of three
 * cards: two rows of tiles and a help text. Each tile either pushes a newly built screen through
 * the Navigator that holds the page, or calls onNavigate with a tab index; logout only calls
 * onLogout. Both callbacks may be empty, in which case their clicks do nothing. The static
 * factories and helpText() need no page, so they can be called on their own.
 */
#include "screens/dashboard_page.h"

#include "screens/dashboard_tile.h"

#include "screens/common/card.h"
#include "screens/common/icons.h"
#include "screens/common/navigator.h"
#include "screens/common/theme.h"
#include "screens/common/top_bar.h"
#include "screens/proposals/deep_seek_send_screen.h"
#include "screens/sends/mass_send_screen.h"
#include "screens/sends/placeholder_send_screen.h"
#include "screens/settings_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quillora {

// Each factory returns a widget without a parent; push() then gives it to the Navigator or deletes
// it.
QWidget *DashboardPage::makeMassSendScreen()
{
    return new MassSendScreen;
}

QWidget *DashboardPage::makePlaceholderSendScreen()
{
    return new PlaceholderSendScreen;
}

QWidget *DashboardPage::makeDeepSeekSendScreen()
{
    return new DeepSeekSendScreen;
}

QString DashboardPage::helpText()
{
    const QStringList paragraphs = {
        u"Отправка НЕ уникальных КП заключается в том, что вы вводите только email адреса получателей и все "
        u"отправляется одно и то же письмо."_s,
        u"Отправка уникальных КП заключается в том, что КП уникализируется."_s,
        u"Для окна \"Рассылка с плейсхолдерами\" для каждого получателя подставляются свои данные, к примеру в "
        u"шаблоне вы указали: \"Здравствуйте, name, А вы же находитесь по адресу address ??? Я бы хотел вам "
        u"предложить свои услуги: ....... \". Поскольку на странице \"Фирмы\" вы импортировали из excel файла "
        u"колонку и с названием фирмы, и с ее адресом, то будет автоматически подстановка данных в шаблон "
        u"отправляемого письма."_s,
        u"Для окна \"Отправка уникальных КП\" предполагается что на основе шаблона каждому получателю заранее "
        u"сгенерировано КП нейросетью (на вкладке КП есть функция генерация уникальных КП)."_s,
        u"Но прежде чем начать работу вам нужно первым делом добавить SMTP-сервера. Как минимум один, но если "
        u"хотите чтобы меньше уходило в спам, то добавьте 2-3 хотя бы."_s,
        u"Все данные SMTP-серверов и фирм, email хранятся ТОЛЬКО на вашем ПК, и не отправляются нам на сервер."_s,
    };
    // Paragraphs are separated by one blank line.
    return paragraphs.join(u"\n\n"_s);
}

DashboardPage::DashboardPage(std::function<void(int)> onNavigate, std::function<void()> onLogout, QWidget *parent)
    : QWidget(parent), m_onNavigate(std::move(onNavigate)), m_onLogout(std::move(onLogout))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *topBar = new TopBar(u"Панель управления"_s, this);
    QToolButton *settings = topBar->addAction(u"settings"_s, u"Настройки"_s);
    settings->setObjectName(u"settingsButton"_s);
    settings->setIcon(Icons::icon(u"settings"_s, Qt::white));
    // A new SettingsScreen is built on each click, not kept between visits.
    connect(settings, &QToolButton::clicked, this, [this] { push(new SettingsScreen); });
    QToolButton *logout = topBar->addAction(u"logout"_s, u"Выйти"_s);
    logout->setObjectName(u"logoutButton"_s);
    logout->setIcon(Icons::icon(u"logout"_s, Qt::white));
    // An empty logout callback makes the button do nothing.
    connect(logout, &QToolButton::clicked, this, [this] {
        if (m_onLogout)
            m_onLogout();
    });
    layout->addWidget(topBar);

    auto *scroll = new QScrollArea(this);
    scroll->setAccessibleName(u"Панель"_s);
    // The body follows the viewport's width, so the tiles narrow and their labels wrap before a
    // horizontal scroll bar appears.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *body = new QWidget(scroll);
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(16, 16, 16, 16);
    bodyLayout->setSpacing(16);

    // Every tile gets stretch 1, so the tiles in a row share its width equally.
    auto addRow = [](Card *card, const QList<QToolButton *> &buttons) {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        for (QToolButton *button : buttons)
            row->addWidget(button, 1);
        card->bodyLayout()->addLayout(row);
    };

    auto *common = new Card(u"Отправка НЕ уникальных КП"_s, QString(), body);
    // The same index can be reached from both cards; index 7 is opened by the SMTP tile here and
    // by the SMTP-сервера tile below.
    addRow(common, {
                       tile(u"Массовая рассылка"_s, u"send"_s, [this] { push(makeMassSendScreen()); }),
                       tile(u"Кампании"_s, u"campaign"_s, [this] { navigateToScreen(1); }),
                       tile(u"Email-группы"_s, u"groups"_s, [this] { navigateToScreen(5); }),
                       tile(u"Шаблоны"_s, u"text_snippet"_s, [this] { navigateToScreen(6); }),
                       tile(u"SMTP"_s, u"email"_s, [this] { navigateToScreen(7); }),
                   });
    bodyLayout->addWidget(common);

    auto *unique = new Card(u"Управление уникальными КП"_s, QString(), body);
    addRow(unique, {
                       tile(u"Рассылка с плейсхолдерами"_s, u"person_search"_s,
                            [this] { push(makePlaceholderSendScreen()); }),
                       tile(u"Фирмы"_s, u"business"_s, [this] { navigateToScreen(4); }),
                       tile(u"КП"_s, u"description"_s, [this] { navigateToScreen(2); }),
                       tile(u"Отправка уникальных КП"_s, u"send"_s, [this] { push(makeDeepSeekSendScreen()); }),
                       tile(u"SMTP-сервера"_s, u"email"_s, [this] { navigateToScreen(7); }),
                   });
    bodyLayout->addWidget(unique);

    auto *help = new Card(u"Информация о работе с системой:"_s, u"info"_s, body);
    help->setTone(Card::Tone::Info);
    auto *text = new QLabel(helpText(), help);
    text->setObjectName(u"helpText"_s);
    // Plain text keeps the help text from being read as markup.
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    // Selectable by mouse only, so the label takes no keyboard focus between the tiles and the
    // bottom.
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    help->addWidget(text);
    bodyLayout->addWidget(help);
    // The stretch keeps the cards at the top when the window is taller than they are.
    bodyLayout->addStretch(1);

    scroll->setWidget(body);
    layout->addWidget(scroll, 1);
}

QToolButton *DashboardPage::tile(const QString &label, const QString &icon, std::function<void()> action)
{
    auto *button = new DashboardTile(label, Icons::icon(icon, Theme::primary()), this);
    // The action is moved into the connection, so it lives as long as the tile.
    connect(button, &QToolButton::clicked, this, [action = std::move(action)] { action(); });
    return button;
}

void DashboardPage::navigateToScreen(int tabIndex)
{
    if (m_onNavigate)
        m_onNavigate(tabIndex);
}

void DashboardPage::push(QWidget *screen)
{
    // Without an enclosing Navigator, as when the page stands alone, the screen is deleted instead
    // of leaking.
    if (Navigator *navigator = Navigator::of(this))
        navigator->push(screen);
    else
        delete screen;
}

} // namespace quillora
