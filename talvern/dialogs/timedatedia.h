// The Set Time and Date dialog: shows the instrument's date and time, which
// keep running while it is open, lets the knob step the date by days and the
// time by minutes, and on OK sets the instrument's clock to exactly what it
// shows. A mark moves over four rows (date, time, Cancel, OK); a press on the
// date or time row starts or ends editing it.
//
// The clock is the instrument's own (platform/sysclock): the system clock
// plus an offset in the data folder, since setting the machine's clock needs
// privileges the user does not have.
#pragma once

#include "talvern/shell/handlers.h"
#include "talvern/shell/tempdia.h"

#include <QPixmap>
#include <QString>

#include <cstdint>
#include <ctime>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

class CTimeDateDia : public CTempDia {
public:
    static constexpr uint16_t kTemplateId = 155;
    static constexpr int kDateRow = 0;
    static constexpr int kTimeRow = 1;
    static constexpr int kCancelRow = 2;
    static constexpr int kOKRow = 3;
    static constexpr int kDateItem = 172;
    static constexpr int kTimeItem = 173;
    static constexpr int kDateFrame = 174;
    static constexpr int kTimeFrame = 175;

    CTimeDateDia();
    ~CTimeDateDia() override;

    // OK sets the clock to the time shown; both pop the context.
    void OnOK() override;
    void OnCancel() override;

    void ShowTime();
    void OnTimer(int timerId);
    void Turn(int16_t steps);
    void Push();
    void BeginEdit(int32_t row);
    void EndEdit(int32_t row);

    int32_t GetRow() const { return m_Row; }
    bool IsEditing() const { return m_Editing != 0; }
    time_t GetTime() const { return m_Time; }
    int GetTimerId() const { return m_Timer; }
    // Where the mark of a row is drawn (client pixels).
    static QRect MarkRect(int32_t row);
    // Controls by item (172, 173 edits; 174, 175 frames; 1 OK, 2 Cancel).
    QWidget* GetDlgItem(int item) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void RedrawMark();
    void ShowFrames();

    int32_t m_Row = 0;
    uint32_t m_Editing = 0;
    QPixmap m_MarkIcon;
    // Seconds since 1970 UTC; wider than 32 bits so that 2038 is no limit.
    time_t m_Time = 0;
    int m_Timer = 0;

    QLabel* m_dateLabel = nullptr;
    QLabel* m_timeLabel = nullptr;
    QLineEdit* m_date = nullptr;
    QLineEdit* m_timeEdit = nullptr;
    QFrame* m_dateFrame = nullptr;
    QFrame* m_timeFrame = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_ok = nullptr;
};

class CTimeDateRPGHandler : public CRPGHandler {
    DECLARE_DYNAMIC(CTimeDateRPGHandler)
public:
    explicit CTimeDateRPGHandler(CTimeDateDia* dialog) : m_pDialog(dialog) {}
    void Turn(int16_t steps) override;
    void Push() override;

private:
    CTimeDateDia* m_pDialog;
};

// The date/time command: the dialog with its knob handler and the two dummy
// key handlers as one UI context.
void PushTimeDateDialog();
