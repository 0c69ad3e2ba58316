// A screen drawn by the host itself: a card over the whole GL view with a
// title, lines of text (a leaderboard's scores, achievements and their
// progress; the files of a chooser, with their pictures) and a "Done" button.
// It covers the game, so touches go to it; a touch on Done (or Escape) closes
// it and calls its done function. A windowed host draws it over the frame
// like any native view; headless it is state only and tests touch Done
// through the host's input.
#pragma once

#include "Vun_HostNativeView.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

typedef struct _cairo_surface cairo_surface_t;

namespace Vun {

class HostServicePanel : public HostNativeView {
public:
    // The panel's lines: text on the left, an optional detail on the right.
    struct Row {
        std::string fText;
        std::string fDetail;
    };
    static constexpr float kRowHeight = 28.0f;
    static constexpr float kPictureRowHeight = 56.0f;

    HostServicePanel(float width, float height, std::string title, std::vector<Row> rows);

    const std::string& GetTitle() const { return fTitle; }
    const std::vector<Row>& GetRows() const { return fRows; }
    // Called once, after the panel left its superview.
    void SetDoneFunction(std::function<void()> done) { fDone = std::move(done); }
    // Called with a shown line's index when it is touched, and whether the
    // touch was on its detail (the right part); it may close the panel.
    void SetRowFunction(std::function<void(size_t row, bool detail)> touched) { fRowTouched = std::move(touched); }
    // The top of a line, in the panel's points, and the lines' height.
    float GetRowY(size_t row) const;
    float GetRowHeight() const { return fRowHeight; }
    // Pictures shown before the lines' text, line by line (null: none).
    // With pictures the lines are taller (kPictureRowHeight) to show them.
    void SetRowPictures(std::vector<std::shared_ptr<cairo_surface_t>> pictures);
    const std::vector<std::shared_ptr<cairo_surface_t>>& GetRowPictures() const { return fPictures; }
    // The button's text; "Done" unless set.
    void SetButtonTitle(std::string title) { fButtonTitle = std::move(title); }

    // The Done button, in the panel's points.
    float GetDoneX() const;
    float GetDoneY() const;
    static constexpr float kDoneWidth = 72.0f;
    static constexpr float kDoneHeight = 32.0f;

    // Closes the panel as Done does.
    void Dismiss();

    void Paint(cairo_t* cr, float scale) const override;
    void TouchBegan(float x, float y) override;
    // Keys are the panel's while it is shown; Escape closes it as Done does.
    bool TakeKey(int keyCode, bool down) override;

private:
    float CardMargin() const;

    std::string fTitle;
    std::vector<Row> fRows;
    std::function<void()> fDone;
    std::function<void(size_t, bool)> fRowTouched;
    std::vector<std::shared_ptr<cairo_surface_t>> fPictures;
    float fRowHeight = kRowHeight;
    std::string fButtonTitle = "Done";
};

} // namespace Vun
