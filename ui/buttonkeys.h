#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

// The keyboard rules for every push button of a window, those added later
// included:
// - Enter (either key) presses the focused button, as Space does; a held key
//   presses it once.
// - Alt and a letter clicks the shown, enabled button whose caption has that
//   letter marked (CaptionButton); a held key clicks it once. The letters
//   are underlined from the first press of Alt until the window is no longer
//   the active one, as Windows shows them.
// - When the focused button hides or is disabled, the focus goes to the home
//   control (the speech box) rather than on to the next button in the tab
//   order, where a second key press would do something else. A button that
//   only changes its caption keeps the focus.
// The focus is not moved while the home control cannot take it (a panel
// covers it); whoever covered it decides where the focus goes.
class ButtonKeys : public QObject
{
    Q_OBJECT
public:
    ButtonKeys(QWidget *window, QWidget *home);

    // When from hides with the focus while to is shown and enabled, the
    // focus goes to to rather than home ("Stop" hands it to "Go On").
    void handOver(QWidget *from, QWidget *to);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool isOwnButton(QObject *object) const;
    bool isInWindow(QObject *object) const;
    void goHome(QObject *from = nullptr);
    // Alt with key: clicks the button of that key; false when none is shown.
    bool clickAltKey(int key);
    void showAltKeys(bool shown);

    QWidget *m_window;
    QPointer<QWidget> m_home;
    bool m_altKeysShown = false;
    int m_lastAltKey = 0; // the Alt key that last clicked a button
    QPointer<QWidget> m_handOverFrom;
    QPointer<QWidget> m_handOverTo;
};
