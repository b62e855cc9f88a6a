/*
 * Paints a black triangle on a transparent pixmap, its tip at (10, 9), halfway down the right
 * edge.
 */
#include "talvern/dialogs/markicon.h"

#include <QPainter>
#include <QPolygon>

QPixmap LoadMarkIcon()
{
    QPixmap icon(kMarkIconWidth, kMarkIconHeight);
    icon.fill(Qt::transparent);
    QPainter p(&icon);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawPolygon(QPolygon({QPoint(0, 0), QPoint(kMarkIconWidth, kMarkIconHeight / 2), QPoint(0, kMarkIconHeight - 1)}));
    return icon;
}
