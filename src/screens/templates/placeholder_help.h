#pragma once

#include <QWidget>

namespace quillora {

// "Доступные плейсхолдеры:" and one row per placeholder token with its description, as every
// template dialog shows it.
class PlaceholderHelp : public QWidget {
    Q_OBJECT

public:
    explicit PlaceholderHelp(QWidget *parent = nullptr);
};

} // namespace quillora
