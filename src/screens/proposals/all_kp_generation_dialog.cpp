/*
 * Shows a modal choice for generating proposals when every firm already has one: either regenerate
 * all, or start from a 1-based firm number. Two clickable tiles with radio marks select the mode
 * through choose(), which keeps the radios, tile styles and number row in step. On confirmation,
 * accept() stores a 0-based start position, or it validates the number with parsePosition() and
 * keeps the dialog open with an error text. startPosition() stays empty until the dialog is
 * accepted.
 */
#include "screens/proposals/all_kp_generation_dialog.h"

#include "screens/common/dialog_button_box.h"

#include "screens/common/icons.h"
#include "screens/common/theme.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quillora {

namespace {

// A tile reacts to a click anywhere on it, not only on its radio mark.
class TileClickFilter : public QObject {
public:
    // The filter is parented to the tile it watches, so it is deleted together with the tile.
    TileClickFilter(QObject *parent, std::function<void()> onClick)
        : QObject(parent)
        , m_onClick(std::move(onClick))
    {
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Any mouse release delivered to the tile counts as a click, whichever button and wherever
        // it lands inside.
        if (event->type() == QEvent::MouseButtonRelease)
            m_onClick();
        // The event is not consumed, so the tile's normal handling still runs.
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_onClick;
};

} // namespace

AllKpGenerationDialog::AllKpGenerationDialog(int firmCount, QWidget *parent)
    : QDialog(parent)
    , m_firmCount(firmCount)
{
    setWindowTitle(u"Все фирмы уже имеют КП"_s);
    setModal(true);
    auto *layout = new QVBoxLayout(this);
    auto *text = new QLabel(u"В выбранных группах у всех фирм уже есть сгенерированное КП. Как поступить?"_s);
    text->setWordWrap(true);
    layout->addWidget(text);

    // The all tile starts out chosen; choose(false) at the end of the constructor applies the
    // matching look.
    m_allTile = buildModeTile(u"refresh"_s, true,
                              u"КП будет создано заново для всех "_s + QString::number(firmCount) +
                                  u" фирм, старые будут перезаписаны."_s,
                              u"Перегенерировать все с нуля"_s, &m_allRadio);
    m_allTile->setObjectName(u"modeAll"_s);
    m_numberTile = buildModeTile(u"format_list_numbered"_s, false,
                                 u"КП будет сгенерировано для фирм от выбранного номера до конца списка."_s,
                                 u"Начать генерацию с фирмы по счету"_s, &m_numberRadio);
    m_numberTile->setObjectName(u"modeFromNumber"_s);
    // Clicks on the tile body and clicks on its radio both go to choose(), so either way selects
    // the mode.
    m_allTile->installEventFilter(new TileClickFilter(m_allTile, [this] { choose(false); }));
    m_numberTile->installEventFilter(new TileClickFilter(m_numberTile, [this] { choose(true); }));
    connect(m_allRadio, &QRadioButton::clicked, this, [this] { choose(false); });
    connect(m_numberRadio, &QRadioButton::clicked, this, [this] { choose(true); });
    layout->addWidget(m_allTile);
    layout->addWidget(m_numberTile);

    m_numberRow = new QWidget;
    auto *row = new QHBoxLayout(m_numberRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new QLabel(u"Фирма №"_s));
    auto *fieldColumn = new QVBoxLayout;
    m_number = new QLineEdit;
    m_number->setObjectName(u"firmNumber"_s);
    // The placeholder shows the valid range, for example "1 - 25" for 25 firms.
    m_number->setPlaceholderText(u"1 - "_s + QString::number(firmCount));
    m_number->setInputMethodHints(Qt::ImhDigitsOnly);
    m_error = new QLabel;
    m_error->setObjectName(u"firmNumberError"_s);
    m_error->setStyleSheet(u"color: %1;"_s.arg(Theme::error().name()));
    m_error->hide();
    fieldColumn->addWidget(m_number);
    fieldColumn->addWidget(m_error);
    row->addLayout(fieldColumn, 1);
    auto *hint = new QLabel(u"(порядковый номер фирмы в списке)"_s);
    hint->setStyleSheet(u"color: %1;"_s.arg(Theme::textSecondary().name()));
    row->addWidget(hint);
    // The number row is hidden until the number mode is chosen.
    m_numberRow->hide();
    layout->addWidget(m_numberRow);

    auto *buttons = new DialogButtonBox(this, u"Генерировать"_s);
    QPushButton *start = buttons->confirmButton();
    start->setIcon(Icons::icon(u"auto_awesome"_s, Qt::white));
    start->setObjectName(u"generateButton"_s);
    connect(start, &QPushButton::clicked, this, &AllKpGenerationDialog::accept);
    layout->addWidget(buttons);
    // Runs last because choose() uses m_numberRow and m_number, which are null until the lines
    // above create them.
    choose(false);
}

QFrame *AllKpGenerationDialog::buildModeTile(const QString &iconName, bool chosen, const QString &subtitle,
                                             const QString &title, QRadioButton **radio)
{
    auto *tile = new QFrame;
    // The chosen property is set only here; the look that follows a later choice comes from
    // choose().
    tile->setProperty("chosen", chosen);
    auto *row = new QHBoxLayout(tile);
    auto *icon = new QLabel;
    icon->setPixmap(Icons::pixmap(iconName, 24, Theme::primary(), devicePixelRatioF()));
    row->addWidget(icon);
    auto *texts = new QVBoxLayout;
    auto *titleLabel = new QLabel(title);
    titleLabel->setStyleSheet(u"font-weight: bold;"_s);
    auto *subtitleLabel = new QLabel(subtitle);
    subtitleLabel->setWordWrap(true);
    subtitleLabel->setStyleSheet(u"color: %1;"_s.arg(Theme::textSecondary().name()));
    texts->addWidget(titleLabel);
    texts->addWidget(subtitleLabel);
    row->addLayout(texts, 1);
    *radio = new QRadioButton;
    (*radio)->setAutoExclusive(false);
    row->addWidget(*radio);
    return tile;
}

void AllKpGenerationDialog::choose(bool fromNumber)
{
    m_fromNumber = fromNumber;
    const auto look = [](QFrame *tile, QRadioButton *radio, bool chosen) {
        radio->setChecked(chosen);
        tile->setStyleSheet(chosen ? u"QFrame { background: #E3F2FD; border: 2px solid #1E88E5; border-radius: 8px; }"
                                     u" QLabel, QRadioButton { border: none; background: transparent; }"_s
                                   : u"QFrame { border: 1px solid #E0E0E0; border-radius: 8px; }"
                                     u" QLabel, QRadioButton { border: none; background: transparent; }"_s);
    };
    look(m_allTile, m_allRadio, !fromNumber);
    look(m_numberTile, m_numberRadio, fromNumber);
    m_numberRow->setVisible(fromNumber);
    // Focus moves to the field, so a number can be typed right after the tile is picked.
    if (fromNumber)
        m_number->setFocus();
}

std::optional<int> AllKpGenerationDialog::parsePosition(const QString &text, int firmCount, QString *errorText)
{
    bool ok = false;
    // Surrounding spaces are ignored. With 10 firms, " 3 " gives position 2, while "0", "11" or
    // "abc" give no value and the text "Введите номер от 1 до 10". With 0 firms every input fails.
    const int number = text.trimmed().toInt(&ok);
    if (ok && number >= 1 && number <= firmCount)
        return number - 1;
    if (errorText)
        *errorText = u"Введите номер от 1 до "_s + QString::number(firmCount);
    return std::nullopt;
}

void AllKpGenerationDialog::accept()
{
    if (!m_fromNumber) {
        // Regenerating all starts at the first firm, so the number field is not read.
        m_start = 0;
        QDialog::accept();
        return;
    }
    QString error;
    const std::optional<int> position = parsePosition(m_number->text(), m_firmCount, &error);
    if (!position) {
        m_error->setText(error);
        m_error->show();
        // Returning without QDialog::accept() keeps the dialog open so the number can be
        // corrected.
        return;
    }
    m_start = position;
    QDialog::accept();
}

} // namespace quillora
