// SPDX-License-Identifier: MIT
#include "ui/controls.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <algorithm>

#include "ui/ui_style.h"

// Creates the labels, buttons and frames of a window with name, place and look set in one call,
// and adjusts frame captions and drop-down lists that already exist. A created control belongs to
// the parent passed in, which deletes it.
QString indexed(const char* name, int i)
{
    return QStringLiteral("%1(%2)").arg(QLatin1String(name)).arg(i);
}

QLabel* makeLabel(QWidget* parent, const QString& name, const QString& text, QRect geometry)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setGeometry(geometry);
    setTextColour(l, Qt::black);
    return l;
}

QPushButton* makeCommand(QWidget* parent, int number, const QString& text, QRect geometry)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QStringLiteral("Command%1").arg(number));
    b->setGeometry(geometry);
    b->setFont(songti(10.5));
    b->setAutoDefault(false);
    return b;
}

QGroupBox* makeFrame(QWidget* parent, const QString& name, const QString& title, QRect geometry)
{
    auto* f = new QGroupBox(title, parent);
    f->setObjectName(name);
    f->setGeometry(geometry);
    f->setFlat(false);
    return f;
}

void setFrameCaptionColour(QGroupBox* frame, const QColor& c)
{
    QPalette p = frame->palette();
    p.setColor(QPalette::WindowText, c);
    frame->setPalette(p);
}

void widenListPopups(QWidget* window)
{
    // The search goes through all levels below the window but finds only lists that exist now, so
    // call this after the lists are created and filled.
    for (QComboBox* list : window->findChildren<QComboBox*>()) {
        QAbstractItemView* view = list->view();
        const int frame = view->frameWidth() * 2;
        // With a list 120 wide, entries needing 150 and a 1-pixel border on both sides, the popup
        // gets at least 152.
        list->view()->setMinimumWidth(std::max(list->width(), view->sizeHintForColumn(0) + frame));
    }
}
