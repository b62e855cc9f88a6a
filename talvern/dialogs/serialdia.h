// The RS 232 settings dialog of one serial port (A or B), worked with the
// knob: a mark moves over the five setting rows and the Cancel and OK rows; a
// press opens a row's list, turning chooses an entry, another press closes it;
// a press on Cancel or OK ends the dialog. OK writes the port's settings into
// the shared I/O settings, whose change event makes the user interface store
// them in DEVICE.INI.
#pragma once

#include "talvern/shell/droplist.h"
#include "talvern/shell/handlers.h"
#include "talvern/shell/tempdia.h"

#include <QComboBox>
#include <QPixmap>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>

class QLabel;
class QPushButton;

// A drop-down list that reports its own opening and closing (the
// notifications a Windows combo box sends).
class CRowComboBox : public CDropDownList {
public:
    using CDropDownList::CDropDownList;
    void showPopup() override;
    void hidePopup() override;
    bool IsOpen() const { return m_open; }

    std::function<void()> onDropDown;
    std::function<void()> onCloseUp;

private:
    bool m_open = false;
};

class CRS232Dia : public CTempDia {
public:
    static constexpr uint16_t kTemplateId = 147;
    static constexpr int kRowCount = 7;       // five settings, Cancel, OK
    static constexpr int kSettingRows = 5;
    static constexpr int kCancelRow = 5;
    static constexpr int kOKRow = 6;
    static constexpr int kListItems[kSettingRows] = {152, 157, 158, 159, 160};
    static constexpr int kLabelItems[kSettingRows] = {153, 154, 155, 156, 275};

    // caption: phrase 377 (port A) or 378 (port B); port 0 A, 1 B.
    CRS232Dia(const QString& caption, uint16_t port);
    ~CRS232Dia() override;

    // Both pop the context; OK first writes the port's record.
    void OnOK() override;
    void OnCancel() override;

    // The knob's operations (CRS232RPGHandler).
    void Turn(int16_t steps);
    void Push();

    // Notifications of the lists.
    void OnSelChange();
    void OpenRow(int32_t row);
    void SetRow(int32_t row);
    void OnCloseUp();

    int32_t GetRow() const { return m_Row; }
    int32_t GetValue(int row) const { return m_Values[row]; }
    bool IsListOpen() const { return m_ListOpen != 0; }
    bool GetTakeNextChange() const { return m_TakeNextChange != 0; }
    void SetTakeNextChange(bool on) { m_TakeNextChange = on ? 1 : 0; }
    uint16_t GetPort() const { return m_Port; }
    // Where the mark of a row is drawn (client pixels).
    static QRect MarkRect(int32_t row);
    // The list of a setting row 0..4; null otherwise.
    CRowComboBox* GetList(int row) const;
    QPushButton* GetButton(int item) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void RedrawMark();
    // Gives the keyboard focus to a list; a list that did not have it yet
    // moves the mark to its own row, as its focus notification does.
    void FocusList(int row);

    int32_t m_Row = 0;
    std::array<int32_t, kSettingRows> m_Values{};
    uint32_t m_ListOpen = 0;
    uint32_t m_TakeNextChange = 0;
    uint16_t m_Port = 0;
    QPixmap m_MarkIcon;

    std::array<CRowComboBox*, kSettingRows> m_lists{};
    std::array<QLabel*, kSettingRows> m_labels{};
    QPushButton* m_cancel = nullptr;
    QPushButton* m_ok = nullptr;
    int m_focusList = -1;  // the list that has the focus; -1 none
};

class CRS232RPGHandler : public CRPGHandler {
    DECLARE_DYNAMIC(CRS232RPGHandler)
public:
    explicit CRS232RPGHandler(CRS232Dia* dialog);
    void Turn(int16_t steps) override;
    void Push() override;

private:
    CRS232Dia* m_pDialog;
};

// The serial-port command: the dialog of port 0 (A) or 1 (B) with its knob
// handler and the two dummy key handlers as one UI context.
void PushRS232Dialog(uint16_t port);
