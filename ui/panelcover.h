#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QAbstractButton;
class QWidget;

// Makes the overlay panels of a window behave as dialogs. While a panel is
// shown, the window's other shown controls (its surface and any panel beneath
// the top one) are disabled, so neither Tab nor a click nor a shortcut reaches
// them, and the focus moves into the top panel when it lies elsewhere. Escape
// inside the top panel clicks that panel's closing button. When the last panel
// hides, the controls are enabled again and the focus goes back where it was
// before the first panel opened.
//
// Only controls this class disabled are enabled again; a control disabled by
// someone else stays so.
class PanelCover : public QObject
{
    Q_OBJECT
public:
    struct Panel
    {
        QWidget *panel;
        QAbstractButton *closeButton; // Cancel or OK
    };

    // The panels must be children of window.
    PanelCover(QWidget *window, QList<Panel> panels);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The shown panel that lies on top, or nullptr.
    QWidget *topPanel() const;
    void update();

    QWidget *m_window;
    QList<Panel> m_panels;
    QList<QPointer<QWidget>> m_disabled;
    QPointer<QWidget> m_focusBefore;
    bool m_covered = false;
};
