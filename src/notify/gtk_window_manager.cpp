/*
 * Draws cards as GTK windows and keeps them stacked in one work area. GtkWindowManager::show picks
 * the area and frame, then takes a NotifyPanel through setOnClose, Build and slideIn, in that
 * order. The view model's result arrives in closeWithCode, which starts the slide-out; when that
 * ends, the window is destroyed and the close callback removes the card from the manager, moves
 * the others and reports the code. A closing card therefore keeps its place in the stack until its
 * animation is over.
 */
#include "notify/gtk_window_manager.h"

#include <gtk-layer-shell.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "notify/card_theme.h"

namespace lumivane::notify {
namespace {

constexpr double kSlideInSeconds = 0.28;
constexpr double kMoveSeconds = 0.22;
constexpr double kSlideOutSeconds = 0.22;
constexpr int kShadowMargin = 12;  // room around a translucent card for its shadow
// Cuts the corners of opaque windows in ApplyShape; keep it equal to the border-radius of .lv-card
// in the style sheet.
constexpr int kCornerRadius = 14;

// Scales channels from 0..1 to 0..255 and rounds: the default green accent {0.08, 0.60, 0.27}
// becomes 20, 153, 69.
std::string Css(const Rgb& c, double alpha) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "rgba(%d,%d,%d,%.2f)", static_cast<int>(std::lround(c.r * 255)),
                static_cast<int>(std::lround(c.g * 255)), static_cast<int>(std::lround(c.b * 255)),
                alpha);
  return buf;
}

// Styles shared by every card, installed once per screen.
void InstallStyles(GdkScreen* screen) {
  static bool installed = false;
  if (installed) return;
  installed = true;
  std::string css = R"CSS(
window.lv-window { background-color: transparent; }
window.lv-window.opaque { background-color: #f4f4f6; }
/* The hairline is drawn inside the card (an inset shadow takes no room). */
.lv-card { border-radius: 14px; border: none; }
.lv-card.translucent { background-color: rgba(250,250,252,0.93);
  box-shadow: inset 0 0 0 1px rgba(0,0,0,0.08), 0 4px 12px rgba(0,0,0,0.22),
              0 0 1px rgba(0,0,0,0.20); }
.lv-card.opaque { background-color: #f7f7f9; box-shadow: inset 0 0 0 1px rgba(0,0,0,0.22); }
.lv-card label { font-family: "Noto Sans", "DejaVu Sans", sans-serif; }
.lv-eyebrow { font-size: 9px; font-weight: bold; letter-spacing: 0.6px; }
.lv-clock { font-size: 11px; font-weight: 600; font-family: "DejaVu Sans Mono", monospace; }
.lv-tile { border-radius: 8px; min-width: 32px; min-height: 32px; }
.lv-emoji { font-family: "Noto Color Emoji", sans-serif; font-size: 17px; }
.lv-title { font-size: 13px; font-weight: 600; color: #1d1d1f; }
.lv-message { font-size: 12px; color: rgba(29,29,31,0.64); }
.lv-detail { font-size: 11px; color: rgba(29,29,31,0.44); }
separator.lv-divider { background-color: rgba(0,0,0,0.12); min-height: 1px; margin: 0 14px; }
button.lv-plain, button.lv-primary { background-image: none; border: none; box-shadow: none;
  text-shadow: none; outline: none; min-height: 0; min-width: 0; -gtk-outline-radius: 999px; }
button.lv-plain { background-color: transparent; padding: 6px 6px; border-radius: 999px; }
button.lv-plain:hover { background-color: rgba(0,0,0,0.06); }
button.lv-plain.secondary label { font-size: 12px; color: rgba(29,29,31,0.64); }
button.lv-plain.skip label { font-size: 11px; color: rgba(29,29,31,0.44); }
button.lv-primary { padding: 6px 14px; border-radius: 999px; }
button.lv-primary label { font-size: 12px; font-weight: 600; color: #ffffff; }
)CSS";
  // These names double as CSS classes and must match config_.variant exactly, because BuildContent
  // adds that string to the card as it stands. "gentle_reminder" gets its colours from the
  // fallback in VariantTheme::get.
  for (const char* variant : {"warning", "achievement", "smart_suggestion", "gentle_reminder"}) {
    VariantTheme t = VariantTheme::get(variant);
    const std::string v = std::string(".") + variant;
    css += v + " .lv-eyebrow { color: " + Css(t.accent, 0.9) + "; }\n";
    css += v + " .lv-clock { color: " + Css(t.accent, 1) + "; }\n";
    css += v + " .lv-tile { background-color: " + Css(t.background, 0.6) + "; }\n";
    css += v + " button.lv-primary { background-color: " + Css(t.accent, 1) + "; }\n";
    css += v + " button.lv-primary:hover { background-color: " + Css(t.accent, 0.88) + "; }\n";
    css += v + " button.lv-primary:active { background-color: " + Css(t.accent, 0.76) + "; }\n";
  }
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
  gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(provider),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // The screen holds its own reference to the provider, so ours can go.
  g_object_unref(provider);
}

void AddClass(GtkWidget* w, const char* cls) {
  gtk_style_context_add_class(gtk_widget_get_style_context(w), cls);
}

GtkWidget* Label(const std::string& text, const char* cls) {
  GtkWidget* l = gtk_label_new(text.c_str());
  AddClass(l, cls);
  // GTK centres a label's text by default; 0 moves it to the start of the space the label is
  // given.
  gtk_label_set_xalign(GTK_LABEL(l), 0);
  return l;
}

// Tighter lines than the font's own spacing, so two lines of message fit a
// card the size of a compact desktop notification.
void SetLineHeight(GtkWidget* label, double factor) {
  PangoAttrList* attrs = pango_attr_list_new();
  // The list takes ownership of the attribute and the label takes its own reference to the list,
  // so the list is the one thing to release here.
  pango_attr_list_insert(attrs, pango_attr_line_height_new(factor));
  gtk_label_set_attributes(GTK_LABEL(label), attrs);
  pango_attr_list_unref(attrs);
}

// A rounded rectangle as a region, for windows that cannot be translucent.
cairo_region_t* RoundedRegion(int w, int h, int r) {
  cairo_region_t* region = cairo_region_create();
  for (int y = 0; y < h; ++y) {
    int inset = 0;
    // dy counts rows into a rounded corner, from r at the outer edge down to 1, and is 0 on the
    // straight part. With r = 14, row 0 has dy = 14 and d = 13.5 (the middle of the row), so the
    // inset is 14 - sqrt(196 - 182.25) = 10.3, rounded up to 11. Row 13 gets 1 and row 14 gets 0.
    // The bottom rows mirror this.
    int dy = y < r ? r - y : (y >= h - r ? y - (h - r - 1) : 0);
    if (dy > 0) {
      double d = dy - 0.5;
      inset = static_cast<int>(std::ceil(r - std::sqrt(std::max(0.0, r * r - d * d))));
    }
    cairo_rectangle_int_t row{inset, y, w - 2 * inset, 1};
    cairo_region_union_rectangle(region, &row);
  }
  return region;
}

}  // namespace

// One card: its window, its content and its animations.
class NotifyPanel : public std::enable_shared_from_this<NotifyPanel> {
 public:
  NotifyPanel(const ShowConfig& config, TimerSource& timers, CardSurface surface)
      : config_(config), timers_(timers), layer_(surface == CardSurface::kLayerShell) {}

  // Called once, with the result code, after the closing animation.
  void setOnClose(std::function<void(int)> onClose) { onClose_ = std::move(onClose); }

  // The animation timer holds a plain pointer to this panel, so it has to be removed before the
  // memory goes. DestroyWindow does the same for the bar's timer and for the widgets whose signal
  // handlers point here.
  ~NotifyPanel() {
    if (anim_source_) g_source_remove(anim_source_);
    DestroyWindow();
  }

  void Build() {
    // Needs a shared_ptr that already owns the panel, which is why this work is not done in the
    // constructor. The weak pointer lets the model's callback outlive the panel without keeping it
    // alive.
    std::weak_ptr<NotifyPanel> weak = weak_from_this();
    model_ = NotifyViewModel::Create(
        config_,
        [weak](int code) {
          if (auto p = weak.lock()) p->closeWithCode(code);
        },
        timers_);
    // Plain this is enough here because DestroyWindow clears onChange, and the destructor calls
    // DestroyWindow.
    model_->onChange = [this] { Refresh(); };
    // The order matters: BuildContent uses the window_, translucent_ and margin_ set by
    // BuildWindow, and FitContent measures the finished widgets.
    BuildWindow();
    BuildContent();
    FitContent();
  }

  int height() const { return CardHeight(config_.mode); }
  bool closing() const { return dismissed_; }
  // Where the card is heading, not where it is drawn at the moment (cur_x_, cur_y_). Both later
  // moves and the slide-out take their coordinates from it.
  Rect targetFrame;

  // Slides in to `frame`, a place in `area` (the stack's work area).
  void slideIn(const Rect& frame, const Rect& area) {
    // Set before the first Place, which measures a layer surface's margins from this area.
    area_ = area;
    targetFrame = frame;
    // A layer surface starts in place: the compositor sends no frame
    // callbacks to a surface wholly off the output, so one that starts
    // beyond the edge would never draw (nor commit its margins) again.
    Place(layer_ ? frame.x : frame.x + kSlideDistance, frame.y, 0);
    gtk_widget_show_all(window_);
    if (!translucent_) ApplyShape();
    Animate(frame.x, frame.y, 1, kSlideInSeconds, EaseOut, nullptr);
    model_->armTimers();
  }

  // Moves the card vertically within the stack. Restacking also reaches cards that are sliding
  // out; starting a new animation for one of those would replace its pending done callback, and
  // its window and its entry in the manager would stay behind.
  void animateTo(int y) {
    targetFrame.y = y;
    if (dismissed_) return;  // already on its way out
    Animate(targetFrame.x, y, 1, kMoveSeconds, EaseOut, nullptr);
  }

  // The first code wins. If a button has sent 0 and dismiss follows with 2 during the slide-out,
  // the second call returns at once and 0 is reported.
  void closeWithCode(int code) {
    if (dismissed_) return;
    dismissed_ = true;
    auto onClose = std::move(onClose_);
    // A moved-from std::function is left in an unspecified state, so it is emptied explicitly.
    onClose_ = nullptr;
    Animate(targetFrame.x + kSlideDistance, targetFrame.y, 0, kSlideOutSeconds, EaseIn,
            [this, onClose, code] {
              // The window goes first, because onClose makes the manager let go of this panel.
              // Step keeps the panel alive until this callback has returned.
              DestroyWindow();
              if (onClose) onClose(code);
            });
  }

 private:
  void BuildWindow() {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* w = GTK_WINDOW(window_);
    gtk_window_set_title(w, config_.title.c_str());
    gtk_window_set_role(w, "lumivane-card");
    gtk_window_set_type_hint(w, GDK_WINDOW_TYPE_HINT_NOTIFICATION);
    gtk_window_set_decorated(w, FALSE);
    gtk_window_set_resizable(w, FALSE);
    gtk_window_set_keep_above(w, TRUE);
    gtk_window_set_skip_taskbar_hint(w, TRUE);
    gtk_window_set_skip_pager_hint(w, TRUE);
    // The two settings cover different moments: this one asks the window manager not to focus the
    // card at all, the next one not to focus it when it appears.
    gtk_window_set_accept_focus(w, FALSE);
    gtk_window_set_focus_on_map(w, FALSE);
    gtk_window_stick(w);
    if (layer_) {
      // Before the window is realised: its surface becomes a layer surface.
      // A card never gets the keyboard, so typing stays with the user's
      // window; left without an output, it goes on the one the compositor
      // counts as the user's.
      gtk_layer_init_for_window(w);
      gtk_layer_set_namespace(w, "lumivane-card");
      gtk_layer_set_layer(w, GTK_LAYER_SHELL_LAYER_OVERLAY);
      // Anchoring to these two edges makes the margins set in Place count from the top-right
      // corner.
      gtk_layer_set_anchor(w, GTK_LAYER_SHELL_EDGE_TOP, TRUE);
      gtk_layer_set_anchor(w, GTK_LAYER_SHELL_EDGE_RIGHT, TRUE);
      gtk_layer_set_keyboard_mode(w, GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
    }

    GdkScreen* screen = gtk_widget_get_screen(window_);
    InstallStyles(screen);
    GdkVisual* rgba = gdk_screen_get_rgba_visual(screen);
    // An alpha visual alone is not enough: without a compositor nothing blends the transparent
    // pixels, so such a screen gets the opaque style and a shaped window.
    translucent_ = rgba && gdk_screen_is_composited(screen);
    if (translucent_) {
      // The visual has to be chosen before the window is realised, which happens when slideIn
      // shows it.
      gtk_widget_set_visual(window_, rgba);
      gtk_widget_set_app_paintable(window_, TRUE);
      // Stays 0 for opaque windows, where window and card are then the same size.
      margin_ = kShadowMargin;
    }
    AddClass(window_, "lv-window");
    if (!translucent_) AddClass(window_, "opaque");
    // The card plus its margin on both sides: 24 pixels more each way when translucent.
    gtk_widget_set_size_request(window_, kCardWidth + 2 * margin_, height() + 2 * margin_);
    // Parks an ordinary window far off the screen until slideIn gives it a real position.
    if (!layer_) gtk_window_move(w, -30000, -30000);
  }

  void BuildContent() {
    GtkWidget* card = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    AddClass(card, "lv-card");
    AddClass(card, translucent_ ? "translucent" : "opaque");
    AddClass(card, config_.variant.c_str());
    gtk_widget_set_size_request(card, kCardWidth, height());
    gtk_widget_set_margin_start(card, margin_);
    gtk_widget_set_margin_end(card, margin_);
    gtk_widget_set_margin_top(card, margin_);
    gtk_widget_set_margin_bottom(card, margin_);
    gtk_container_add(GTK_CONTAINER(window_), card);

    // The card is held at its fixed height, while body_ keeps the height its texts ask for;
    // FitContent compares the two.
    GtkWidget* body = body_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_set_valign(body, GTK_ALIGN_CENTER);
    gtk_widget_set_vexpand(body, TRUE);
    gtk_box_pack_start(GTK_BOX(card), body, TRUE, TRUE, 0);

    // Header: caption and, for countdowns, the clock.
    GtkWidget* header = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_widget_set_margin_start(header, 14);
    gtk_widget_set_margin_end(header, 14);
    gtk_widget_set_margin_top(header, 12);
    gtk_widget_set_margin_bottom(header, 4);
    // Upper-cases by Unicode rules, so accented letters change too. The result is ours to free,
    // and Label has copied it by then.
    gchar* upper = g_utf8_strup(config_.eyebrow.c_str(), -1);
    GtkWidget* eyebrow = Label(upper, "lv-eyebrow");
    g_free(upper);
    gtk_label_set_ellipsize(GTK_LABEL(eyebrow), PANGO_ELLIPSIZE_END);
    SetLineHeight(eyebrow, 0.9);
    gtk_widget_set_hexpand(eyebrow, TRUE);
    gtk_box_pack_start(GTK_BOX(header), eyebrow, TRUE, TRUE, 0);
    // In other modes clock_ stays null, which Refresh checks for.
    if (config_.mode == NotifyMode::kCountdown) {
      clock_ = Label(model_->ClockText(), "lv-clock");
      gtk_box_pack_end(GTK_BOX(header), clock_, FALSE, FALSE, 0);
    }
    gtk_box_pack_start(GTK_BOX(body), header, FALSE, FALSE, 0);

    // Content: emoji tile, title, message, detail.
    GtkWidget* content = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 10);
    gtk_widget_set_margin_start(content, 14);
    gtk_widget_set_margin_end(content, 14);
    // An info card ends after this block, so it gets the larger bottom margin that other cards
    // leave to the rows below.
    gtk_widget_set_margin_bottom(content, config_.mode == NotifyMode::kInfo ? 14 : 10);
    GtkWidget* tile = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    AddClass(tile, "lv-tile");
    gtk_widget_set_size_request(tile, 32, 32);
    gtk_widget_set_valign(tile, GTK_ALIGN_START);
    GtkWidget* emoji = gtk_label_new(typeEmoji(config_.notifyType));
    AddClass(emoji, "lv-emoji");
    gtk_widget_set_halign(emoji, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(emoji, GTK_ALIGN_CENTER);
    gtk_box_set_center_widget(GTK_BOX(tile), emoji);
    gtk_box_pack_start(GTK_BOX(content), tile, FALSE, FALSE, 0);

    GtkWidget* texts = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
    gtk_widget_set_hexpand(texts, TRUE);
    GtkWidget* title = Label(config_.title, "lv-title");
    gtk_label_set_ellipsize(GTK_LABEL(title), PANGO_ELLIPSIZE_END);
    // Keeps a long title from asking for its full width and stretching the window. The label still
    // fills the room the box gives it, and the ellipsis cuts off the rest.
    gtk_label_set_max_width_chars(GTK_LABEL(title), 1);
    SetLineHeight(title, 0.9);
    gtk_box_pack_start(GTK_BOX(texts), title, FALSE, FALSE, 0);
    GtkWidget* message = message_ = Label(config_.message, "lv-message");
    SetLineHeight(message, 0.9);
    // The line limit below takes effect only on a label that both wraps and ellipsizes, so these
    // settings belong together.
    gtk_label_set_line_wrap(GTK_LABEL(message), TRUE);
    gtk_label_set_line_wrap_mode(GTK_LABEL(message), PANGO_WRAP_WORD_CHAR);
    gtk_label_set_lines(GTK_LABEL(message), config_.mode == NotifyMode::kInfo ? 1 : 2);
    gtk_label_set_ellipsize(GTK_LABEL(message), PANGO_ELLIPSIZE_END);
    gtk_label_set_max_width_chars(GTK_LABEL(message), 1);
    gtk_box_pack_start(GTK_BOX(texts), message, FALSE, FALSE, 0);
    if (config_.detail) {
      GtkWidget* detail = detail_ = Label(*config_.detail, "lv-detail");
      gtk_label_set_ellipsize(GTK_LABEL(detail), PANGO_ELLIPSIZE_END);
      gtk_label_set_max_width_chars(GTK_LABEL(detail), 1);
      gtk_widget_set_margin_top(detail, 1);
      gtk_box_pack_start(GTK_BOX(texts), detail, FALSE, FALSE, 0);
    }
    gtk_box_pack_start(GTK_BOX(content), texts, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(body), content, FALSE, FALSE, 0);

    // Info cards have no buttons and no bar; bar_ stays null for them and for alerts.
    if (config_.mode == NotifyMode::kInfo) return;
    GtkWidget* divider = gtk_separator_new(GTK_ORIENTATION_HORIZONTAL);
    AddClass(divider, "lv-divider");
    gtk_box_pack_start(GTK_BOX(body), divider, FALSE, FALSE, 0);

    if (config_.mode == NotifyMode::kAlert) {
      GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
      gtk_widget_set_margin_start(row, 14);
      gtk_widget_set_margin_end(row, 14);
      gtk_widget_set_margin_top(row, 9);
      gtk_widget_set_margin_bottom(row, 9);
      // The primary button answers 0 and the secondary 2, the code that dismiss also uses. Packing
      // from the end puts the primary at the far right, with the secondary beside it.
      GtkWidget* primary = Button(config_.primary, "lv-primary", nullptr, 0);
      GtkWidget* secondary = Button(config_.secondary, "lv-plain", "secondary", 2);
      gtk_box_pack_end(GTK_BOX(row), primary, FALSE, FALSE, 0);
      gtk_box_pack_end(GTK_BOX(row), secondary, FALSE, FALSE, 0);
      gtk_box_pack_start(GTK_BOX(body), row, FALSE, FALSE, 0);
      return;
    }

    GtkWidget* controls = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
    gtk_widget_set_margin_start(controls, 14);
    gtk_widget_set_margin_end(controls, 14);
    gtk_widget_set_margin_top(controls, 10);
    gtk_widget_set_margin_bottom(controls, 10);
    bar_ = gtk_drawing_area_new();
    // The width of -1 leaves the length to the box; only the 3 pixel height is fixed.
    gtk_widget_set_size_request(bar_, -1, 3);
    // The plus turns the lambda into a plain function pointer, as a C callback requires; it cannot
    // capture, so the panel travels as user data. Returning FALSE lets GTK carry on with its own
    // drawing.
    g_signal_connect(bar_, "draw", G_CALLBACK(+[](GtkWidget* w, cairo_t* cr, gpointer self) {
                       static_cast<NotifyPanel*>(self)->DrawBar(w, cr);
                       return FALSE;
                     }),
                     this);
    gtk_box_pack_start(GTK_BOX(controls), bar_, FALSE, FALSE, 0);
    GtkWidget* skip_row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_box_pack_end(GTK_BOX(skip_row), Button(config_.skip, "lv-plain", "skip", 2), FALSE, FALSE,
                     0);
    gtk_box_pack_start(GTK_BOX(controls), skip_row, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(body), controls, FALSE, FALSE, 0);
  }

  // Closes the window and forgets its widgets; the card's timers may still
  // fire afterwards and must find nothing to draw.
  void DestroyWindow() {
    // May run twice, after the slide-out and again from the destructor, so each step checks for
    // work and then clears its pointer or id.
    if (model_) model_->onChange = nullptr;
    if (bar_source_) {
      g_source_remove(bar_source_);
      bar_source_ = 0;
    }
    // The window owns these widgets and destroys them with itself; Refresh and the bar's timer
    // test for null before touching them.
    clock_ = bar_ = body_ = message_ = detail_ = nullptr;
    if (window_) {
      gtk_widget_destroy(window_);
      window_ = nullptr;
    }
  }

  // The card has a fixed height: when the texts would need more, the message
  // gives up its second line, then the detail line goes.
  void FitContent() {
    // Shows the content but not the window, which slideIn shows once it has been placed.
    gtk_widget_show_all(gtk_bin_get_child(GTK_BIN(window_)));  // hidden widgets measure 0
    auto needed = [this] {
      int min = 0, nat = 0;
      gtk_widget_get_preferred_height_for_width(body_, kCardWidth, &min, &nat);
      return min;
    };
    // Measured afresh before each sacrifice, so the detail line survives if dropping the second
    // message line was enough. A message already limited to one line is left alone.
    if (needed() > height() && gtk_label_get_lines(GTK_LABEL(message_)) > 1) {
      gtk_label_set_lines(GTK_LABEL(message_), 1);
    }
    if (needed() > height() && detail_) {
      // Hiding alone would not last: slideIn calls gtk_widget_show_all, which would bring the line
      // back.
      gtk_widget_set_no_show_all(detail_, TRUE);
      gtk_widget_hide(detail_);
    }
  }

  // A button that sends `code`. Buttons never take the keyboard focus.
  GtkWidget* Button(const std::string& label, const char* cls, const char* extra, int code) {
    GtkWidget* b = gtk_button_new_with_label(label.c_str());
    AddClass(b, cls);
    if (extra) AddClass(b, extra);
    gtk_widget_set_can_focus(b, FALSE);
    gtk_widget_set_focus_on_click(b, FALSE);
    gtk_widget_set_valign(b, GTK_ALIGN_CENTER);
    // The handler's single user pointer is taken by the panel, so the code is stored on the button
    // itself.
    g_object_set_data(G_OBJECT(b), "lv-code", GINT_TO_POINTER(code));
    g_signal_connect(b, "clicked", G_CALLBACK(+[](GtkButton* btn, gpointer self) {
                       int c = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(btn), "lv-code"));
                       // Goes through the model instead of closing the panel directly, so a click
                       // and the model's own results share one path to closeWithCode.
                       static_cast<NotifyPanel*>(self)->model_->send(c);
                     }),
                     this);
    return b;
  }

  void Refresh() {
    if (clock_) gtk_label_set_text(GTK_LABEL(clock_), model_->ClockText().c_str());
    // The model's progress reaching 1 starts the fill; how much is drawn comes from the clock in
    // BarFraction. The zero check lets this happen once, so later changes neither restart the bar
    // nor add a second timer.
    if (bar_ && model_->progress() >= 1 && progress_start_us_ == 0) {
      progress_start_us_ = g_get_monotonic_time();
      // Redraw the filling bar smoothly until it is full.
      bar_source_ = g_timeout_add(
          33,
          +[](gpointer self) -> gboolean {
            auto* p = static_cast<NotifyPanel*>(self);
            if (p->bar_) gtk_widget_queue_draw(p->bar_);
            if (p->BarFraction() >= 1) {
              // Returning G_SOURCE_REMOVE ends the source, so its id is cleared first; otherwise
              // DestroyWindow would try to remove a source that no longer exists.
              p->bar_source_ = 0;
              return G_SOURCE_REMOVE;
            }
            return G_SOURCE_CONTINUE;
          },
          this);
    }
  }

  // The share of the duration that has passed since the fill began: 5 s into a duration of 20 s
  // gives 0.25. A duration of zero or less counts as full at once, which also avoids dividing by
  // zero.
  double BarFraction() const {
    if (progress_start_us_ == 0) return 0;
    const double secs = std::max(config_.duration, 0);
    if (secs <= 0) return 1;
    double elapsed = (g_get_monotonic_time() - progress_start_us_) / 1e6;
    return std::clamp(elapsed / secs, 0.0, 1.0);
  }

  void DrawBar(GtkWidget* w, cairo_t* cr) {
    const double width = gtk_widget_get_allocated_width(w);
    const double h = gtk_widget_get_allocated_height(w);
    const Rgb a = VariantTheme::get(config_.variant).accent;
    // Fills a bar of the given length with round ends. When len is below the height, both arcs
    // share one centre: with h = 3 and len = 2, max(1.5, 0.5) gives 1.5, a dot 3 pixels wide.
    auto capsule = [&](double len) {
      if (len <= 0) return;
      const double r = h / 2;
      cairo_new_sub_path(cr);
      cairo_arc(cr, r, r, r, M_PI / 2, 3 * M_PI / 2);
      cairo_arc(cr, std::max(r, len - r), r, r, 3 * M_PI / 2, M_PI / 2);
      cairo_close_path(cr);
      cairo_fill(cr);
    };
    // The pale track goes down over the full width first, and the filled part is painted on top of
    // it.
    cairo_set_source_rgba(cr, a.r, a.g, a.b, 0.12);
    capsule(width);
    cairo_set_source_rgba(cr, a.r, a.g, a.b, 1);
    capsule(width * BarFraction());
  }

  // Used for opaque windows, whose margin is 0, so a region measured from the window's corner fits
  // the card exactly.
  void ApplyShape() {
    cairo_region_t* region = RoundedRegion(kCardWidth, height(), kCornerRadius);
    gtk_widget_shape_combine_region(window_, region);
    cairo_region_destroy(region);
  }

  // Window position of a card whose card area sits at (x, y).
  void Place(double x, double y, double alpha) {
    // Remembers the card's position, not the window's, because Animate starts from these values.
    cur_x_ = x;
    cur_y_ = y;
    cur_a_ = alpha;
    if (!window_) return;
    GtkWindow* w = GTK_WINDOW(window_);
    // The window starts one margin above and to the left of the card inside it.
    const int left = static_cast<int>(std::lround(x)) - margin_;
    const int top = static_cast<int>(std::lround(y)) - margin_;
    if (layer_) {
      // Distances from the work area's top-right corner; off the right edge
      // while sliding, which the compositor clips.
      const int right = area_.x + area_.width - (left + kCardWidth + 2 * margin_);
      // The shadow's margin counts as part of the window: a translucent card placed 20 pixels
      // inside the right edge gets a right margin of 8, and one placed 10 below the top gets a top
      // margin of -2.
      gtk_layer_set_margin(w, GTK_LAYER_SHELL_EDGE_TOP, top - area_.y);
      gtk_layer_set_margin(w, GTK_LAYER_SHELL_EDGE_RIGHT, right);
    } else {
      gtk_window_move(w, left, top);
    }
    // Opaque windows slide without fading.
    if (translucent_) gtk_widget_set_opacity(window_, alpha);
  }

  void Animate(double x, double y, double alpha, double seconds, double (*curve)(double),
               std::function<void()> done) {
    // Starts from wherever the card is now, so a new target in the middle of a move causes no
    // jump. The earlier animation's done callback is replaced without being called.
    from_x_ = cur_x_;
    from_y_ = cur_y_;
    from_a_ = cur_a_;
    to_x_ = x;
    to_y_ = y;
    to_a_ = alpha;
    anim_secs_ = seconds;
    curve_ = curve;
    anim_done_ = std::move(done);
    anim_start_us_ = g_get_monotonic_time();
    // A running timer is reused; it picks up the new target and start time at its next tick.
    if (!anim_source_) {
      anim_source_ = g_timeout_add(
          16, +[](gpointer self) -> gboolean { return static_cast<NotifyPanel*>(self)->Step(); },
          this);
    }
  }

  // Position follows the clock, not the number of ticks, so late ticks skip ahead without making
  // the move longer. If the curve gives 0.75 on the way from y = 200 to 100, the card is drawn at
  // 125. The last tick places it exactly on the target.
  gboolean Step() {
    double t = (g_get_monotonic_time() - anim_start_us_) / (anim_secs_ * 1e6);
    if (t < 1) {
      double k = curve_(t);
      Place(from_x_ + (to_x_ - from_x_) * k, from_y_ + (to_y_ - from_y_) * k,
            from_a_ + (to_a_ - from_a_) * k);
      return G_SOURCE_CONTINUE;
    }
    Place(to_x_, to_y_, to_a_);
    // Cleared before done runs: done may start another animation, which then needs a timer of its
    // own, and a panel destroyed there must not remove the source that is being dispatched.
    anim_source_ = 0;
    if (auto done = std::move(anim_done_)) {
      anim_done_ = nullptr;
      auto keep_alive = shared_from_this();  // done may drop the last owner
      done();
    }
    return G_SOURCE_REMOVE;
  }

  ShowConfig config_;
  std::function<void(int)> onClose_;
  TimerSource& timers_;
  const bool layer_;
  Rect area_;
  std::shared_ptr<NotifyViewModel> model_;
  // GTK owns the widgets; these are plain pointers, valid until DestroyWindow sets them to null.
  GtkWidget* window_ = nullptr;
  GtkWidget* clock_ = nullptr;
  GtkWidget* bar_ = nullptr;
  GtkWidget* body_ = nullptr;
  GtkWidget* message_ = nullptr;
  GtkWidget* detail_ = nullptr;
  bool translucent_ = false;
  int margin_ = 0;
  bool dismissed_ = false;

  // Kept as doubles so slow moves do not lose fractions of a pixel; Place rounds for the window
  // system.
  double cur_x_ = 0, cur_y_ = 0, cur_a_ = 0;
  double from_x_ = 0, from_y_ = 0, from_a_ = 0, to_x_ = 0, to_y_ = 0, to_a_ = 0;
  double anim_secs_ = 0;
  double (*curve_)(double) = EaseOut;
  gint64 anim_start_us_ = 0;
  guint anim_source_ = 0;
  std::function<void()> anim_done_;
  // Monotonic time in microseconds; 0 means the bar has not started to fill.
  gint64 progress_start_us_ = 0;
  guint bar_source_ = 0;
};

namespace {

// The monitor holding the active window; null when the window manager names
// none (or on Wayland, where a client cannot know).
GdkMonitor* ActiveWindowMonitor(GdkDisplay* display) {
  // The call reads _NET_ACTIVE_WINDOW; GTK deprecated it for want of a
  // Wayland equivalent, not for a fault.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GdkWindow* active = gdk_screen_get_active_window(gdk_display_get_default_screen(display));
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (!active) return nullptr;
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(display, active);
  // GDK hands over a reference to the window, which has to be released; the monitor is only
  // borrowed.
  g_object_unref(active);
  return monitor;
}

GdkMonitor* PointerMonitor(GdkDisplay* display) {
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return nullptr;
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  return gdk_display_get_monitor_at_point(display, x, y);
}

}  // namespace

// Tries the active window's monitor, then the pointer's, then the primary one, then the first in
// the list. The result is empty when there is no display or no monitor.
std::optional<Rect> WorkingMonitorWorkArea() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  GdkMonitor* monitor = ActiveWindowMonitor(display);
  if (!monitor) monitor = PointerMonitor(display);
  if (!monitor) monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0) {
    monitor = gdk_display_get_monitor(display, 0);
  }
  if (!monitor) return std::nullopt;
  GdkRectangle r;
  gdk_monitor_get_workarea(monitor, &r);
  return Rect{r.x, r.y, r.width, r.height};
}

GtkWindowManager::GtkWindowManager(TimerSource& timers, CardSurface surface)
    : timers_(timers), surface_(surface) {}

std::optional<Rect> GtkWindowManager::StackArea() const {
  // While a stack is up its area stays fixed, so cards do not jump when the user moves to another
  // monitor.
  if (stackArea_) return stackArea_;
  // The compositor puts a layer surface on the user's output and measures
  // its margins from the usable area's corner.
  if (surface_ == CardSurface::kLayerShell) {
    if (!gdk_display_get_default()) return std::nullopt;
    // Works as a mere origin: frames are computed from this area and Place subtracts the same area
    // again, which leaves distances from the corner.
    return Rect{};
  }
  return WorkingMonitorWorkArea();
}

GtkWindowManager::~GtkWindowManager() = default;

std::optional<Rect> GtkWindowManager::nextFrame(const ShowConfig& config) const {
  auto wa = StackArea();
  if (!wa) return std::nullopt;
  std::vector<int> heights;
  // Cards that are still sliding out are counted too, so a new one does not land on top of them.
  for (const auto& id : panelOrder_) {
    if (auto it = panels_.find(id); it != panels_.end()) heights.push_back(it->second->height());
  }
  return notify::nextFrame(*wa, CardHeight(config.mode), heights);
}

void GtkWindowManager::show(const ShowConfig& config, std::function<void()> onReady,
                            std::function<void(int)> onResult) {
  // A new stack goes where the user works now; later cards join it.
  if (panelOrder_.empty()) stackArea_.reset();
  auto area = StackArea();
  if (!area) return;  // no screen: no card, no answer
  stackArea_ = area;
  // Computed before the card joins panelOrder_, so its own height is not counted as a card above
  // it.
  auto frame = nextFrame(config);
  std::weak_ptr<GtkWindowManager> weak = weak_from_this();
  const std::string id = config.id;
  auto panel = std::make_shared<NotifyPanel>(config, timers_, surface_);
  // Used for comparison only. Capturing the shared pointer would make the panel own itself through
  // its close callback.
  NotifyPanel* raw = panel.get();
  panel->setOnClose([weak, id, raw, config, onResult = std::move(onResult)](int code) {
    if (auto self = weak.lock()) {
      if (self->sounds_) self->sounds_->Play(SoundWhenClosed(config, code));
      // The card has to leave both containers before restackPanels runs, or the others would still
      // leave room for it.
      self->panels_.erase(id);
      auto& order = self->panelOrder_;
      order.erase(std::remove(order.begin(), order.end(), id), order.end());
      self->restackPanels();
      auto& live = self->live_;
      live.erase(
          std::remove_if(live.begin(), live.end(), [raw](const auto& p) { return p.get() == raw; }),
          live.end());
    }
    // Stands outside the check on the manager, so the caller gets its answer even if the manager
    // is gone, and after the bookkeeping, so a card shown from here finds the stack up to date.
    if (onResult) onResult(code);
  });
  panel->Build();
  panels_[id] = panel;
  panelOrder_.push_back(id);
  live_.push_back(panel);
  panel->slideIn(*frame, *area);
  if (sounds_) sounds_->Play(SoundWhenShown(config));
  if (onReady) onReady();
}

void GtkWindowManager::dismiss(const std::string& id) {
  // An unknown id is ignored. The entry stays in panels_ until the slide-out has finished.
  if (auto it = panels_.find(id); it != panels_.end()) it->second->closeWithCode(2);
}

void GtkWindowManager::dismissAll() {
  // Copies: a close may finish (and edit the map) before the loop ends.
  auto panels = panels_;
  for (auto& [id, panel] : panels) panel->closeWithCode(2);
}

void GtkWindowManager::restackPanels() {
  auto wa = StackArea();
  if (!wa) return;
  // Each card starts below the previous one: with heights 100 and 80, the first goes to kTopMargin
  // and the second to kTopMargin + 100 + kCardGap, both counted from the area's top.
  int offset = kTopMargin;
  for (const auto& id : panelOrder_) {
    auto it = panels_.find(id);
    if (it == panels_.end()) continue;
    it->second->animateTo(wa->y + offset);
    offset += it->second->height() + kCardGap;
  }
}

}  // namespace lumivane::notify
