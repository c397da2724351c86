#pragma once
// CShowPictureDlg: the picture window of a profile view. It shows the picture
// attached at or before a trace, steps to the previous or next trace that
// carries one with the arrow keys, and saves the shown picture to a file.
// The view fills it (CDelvora32View::ShowPicture); the window owns the
// picture it shows and deletes itself once closed.
#include "F4Records.h"
#include "ImageCodec.h"

#include <QDialog>
#include <QImage>
#include <QPointer>

#include <memory>

namespace dlv {

class CDelvora32View;

class CShowPictureDlg : public QDialog {
    Q_OBJECT
public:
    explicit CShowPictureDlg(CDelvora32View* view);
    ~CShowPictureDlg() override;
    // Builds the window and applies its stored placement; false on failure.
    bool Create();

    QPointer<CDelvora32View> m_pView;
    // Replaces the shown picture (null clears it).
    void SetImage(std::unique_ptr<CImage> image);
    const CImage* Image() const { return m_pImage.get(); }
    Guid m_clsidEncoder{}; // all zero: the picture cannot be saved
    int m_nPictureId = 0;
    int m_nTrace = 0;

    // The previous / next trace of the profile that carries a picture.
    void ShowPrevious();
    void ShowNext();
    // "Сохранить в ...": proposes the first free "Snapshot NNNN.jpg" of the
    // pictures folder and saves a JPEG under the chosen name; false after a
    // cancel (nothing saved) or a failure (told to the user).
    bool SaveAs();
    QWidget* PictureButton() const { return m_pPicture; }

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void Step(int direction);
    void SavePlacementAndClose();
    std::unique_ptr<CImage> m_pImage;
    QImage m_shown; // m_pImage as Qt draws it
    QWidget* m_pPicture = nullptr;
};

} // namespace dlv
