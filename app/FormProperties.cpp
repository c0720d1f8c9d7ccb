/*
 * Carries the look a form description stores in dynamic properties onto Qt widgets.
 * ApplyFormProperties walks a form and each of its descendant widgets, and turns the colour, font
 * and item-height properties each one holds into a palette, a font and a style sheet.
 * InstallFontSubstitutions lets a font named in those properties resolve to installed fonts.
 */
#include "FormProperties.h"

#include <QAbstractItemView>
#include <QFont>
#include <QListView>
#include <QPalette>
#include <QVariant>
#include <QWidget>

void InstallFontSubstitutions() {
    QFont::insertSubstitutions(QStringLiteral("ＭＳ Ｐゴシック"),
                               {QStringLiteral("IPAPGothic"), QStringLiteral("IPA Pゴシック")});
}

static void applyTo(QWidget* widget) {
    const QVariant color = widget->property("vclColor");
    if (color.isValid()) {
        QPalette palette = widget->palette();
        // Window and Base both take the colour, so plain widgets and the editable area of item
        // views show it alike.
        palette.setColor(QPalette::Window, QColor(color.toString()));
        palette.setColor(QPalette::Base, QColor(color.toString()));
        widget->setPalette(palette);
        // Without this a child widget does not paint its Window colour and shows its parent's
        // background.
        widget->setAutoFillBackground(true);
    }
    const QVariant fontName = widget->property("vclFontName");
    if (fontName.isValid()) {
        QFont font(fontName.toString());
        font.setPixelSize(widget->property("vclFontHeight").toInt());
        font.setBold(widget->property("vclFontBold").toBool());
        // PreferDefault leaves font matching and antialiasing to the platform's defaults.
        font.setStyleStrategy(QFont::PreferDefault);
        widget->setFont(font);
        QPalette palette = widget->palette();
        const QColor text(widget->property("vclFontColor").toString());
        palette.setColor(QPalette::WindowText, text);
        palette.setColor(QPalette::Text, text);
        widget->setPalette(palette);
    }
    const QVariant itemHeight = widget->property("vclItemHeight");
    if (itemHeight.isValid()) {
        // Only list views use the item height; other widgets that carry the property are left as
        // they are.
        if (auto* view = qobject_cast<QListView*>(widget)) {
            view->setUniformItemSizes(true);
            view->setStyleSheet(
                QStringLiteral("QListView::item { height: %1px; padding: 0px; }").arg(itemHeight.toInt()));
        }
    }
}

void ApplyFormProperties(QWidget* form) {
    applyTo(form);
    for (QWidget* child : form->findChildren<QWidget*>()) applyTo(child);
}
