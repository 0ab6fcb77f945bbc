// The GTK display (the module ce-display-gtk.so): every visible top-level
// window of the window manager is a GtkWindow, its controls native widgets in a
// GtkFixed at their rectangles (GtkLayout.h). The display only mirrors: texts,
// icons, focus, the default button, enabled and visible state all come from the
// window manager's snapshot at each Update, and a person's input (a click,
// Enter, Space, Tab, Shift-Tab, Esc, the close button, SIGINT/SIGTERM/SIGHUP)
// goes back as window-manager input, never straight to GTK's own handling.
//
// Everything runs on the UI thread, inside WaitWithQueue and Update; the queue's
// eventfd is one more source of GTK's default main context, so the loop sleeps
// in one poll() for both.
#include "base/Module.h"
#include "display/GtkIcon.h"
#include "display/GtkLayout.h"
#include "display/ModuleHost.h"

#include <gtk/gtk.h>
#include <glib-unix.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

namespace ce::display::gtk {
namespace {

constexpr int kTemplatePoints = 8;  // the scale is measured at a dialog font's usual size

struct Control {
    GtkWidget* widget = nullptr;
    bool button = false;
    std::u16string text;
    bool textShown = false;
    RECT rect{};
    int fontSize = -1;  // Pango units; -1 before the first
};

struct TopWindow {
    HWND hwnd = nullptr;
    GtkWidget* window = nullptr;
    GtkWidget* fixed = nullptr;
    std::map<HWND, Control> controls;
    std::u16string title;
    bool titleShown = false;
    HICON iconBig = nullptr;
    HICON iconSmall = nullptr;
    POINT position{INT_MIN, INT_MIN};  // CE screen coordinates
    SIZE client{-1, -1};
    LONG offset = 0;  // the controls' shift to the right in a window widened for its title
    bool shown = false;
    bool dialog = false;
    std::string description;  // a dialog's: the texts of its static controls
};

bool IsStatic(const user::WindowInfo& w) { return g_ascii_strcasecmp(w.className.c_str(), "static") == 0; }
bool IsDialog(const user::WindowInfo& w) { return g_ascii_strcasecmp(w.className.c_str(), "dialog") == 0; }
bool IsButton(const user::WindowInfo& w) { return g_ascii_strcasecmp(w.className.c_str(), "button") == 0; }

class GtkDisplay : public Display {
public:
    explicit GtkDisplay(const ModuleHost& host) : m_host(host) {}

    bool Open(std::string* error);

    const char* Name() const override { return "gtk"; }
    SIZE ScreenSize() override { return SIZE{m_screenCx.load(), m_screenCy.load()}; }
    RECT WorkArea() override {
        return RECT{m_workLeft.load(), m_workTop.load(), m_workRight.load(), m_workBottom.load()};
    }
    void Update() override;
    bool WaitWithQueue(int queueFd) override;
    void Shutdown() override;

private:
    void ReadDesktopFont();
    void MeasureScreen();
    void MeasureScale();
    void Relayout();
    GtkCssProvider* FontFor(int size);
    TitleRoom RoomFor(TopWindow& top, LONG clientWidth);
    TopWindow& WindowFor(const user::WindowInfo& info);
    void SyncWindow(TopWindow& top, const user::WindowInfo& info);
    void SyncIcons(TopWindow& top, const user::WindowInfo& info);
    void SyncControl(TopWindow& top, const user::WindowInfo& info);
    void Describe(TopWindow& top, const std::vector<user::WindowInfo>& windows);
    void DropWindow(TopWindow& top);
    void RequestClose(int sig);

    static gboolean OnQueue(gint fd, GIOCondition condition, gpointer self);
    static void OnDesktopChanged(GObject* object, GParamSpec* property, gpointer self);
    static gboolean OnSignal(gpointer data);
    static gboolean OnKey(GtkWidget* widget, GdkEventKey* event, gpointer self);
    static gboolean OnFocusOut(GtkWidget* widget, GdkEventFocus* event, gpointer self);
    static gboolean OnDelete(GtkWidget* widget, GdkEvent* event, gpointer self);
    static void OnClicked(GtkButton* button, gpointer self);

    const ModuleHost& m_host;
    bool m_active = false;
    Scale m_scale;
    GdkRectangle m_origin{};  // the monitor: CE screen coordinates start at its corner
    std::atomic<LONG> m_screenCx{0}, m_screenCy{0};
    std::atomic<LONG> m_workLeft{0}, m_workTop{0}, m_workRight{0}, m_workBottom{0};
    std::string m_fontFamily;
    int m_desktopFontSize = 0;  // Pango units; 0: none given
    std::map<int, GtkCssProvider*> m_fonts;
    GtkCssProvider* m_controlsCss = nullptr;
    std::map<HWND, TopWindow> m_windows;
    int m_queueFd = -1;
    guint m_queueSource = 0;
    bool m_queueReady = false;
    std::vector<guint> m_signalSources;
    bool m_closeSent = false;
    std::set<guint16> m_keysDown;  // hardware key codes
};

// GLib hands a callback one pointer, so the display and the signal number travel together, owned
// by the signal source.
struct SignalData {
    GtkDisplay* display;
    int sig;
};

// Our buttons keep the template's rectangle: no theme minimum may grow them.
constexpr char kControlsCss[] =
    "button.ce-push { min-height: 0; min-width: 0; padding: 0 4px; }\n"
    "label.ce-static { padding: 0; }\n";

bool GtkDisplay::Open(std::string* error) {
    // The program's name to the desktop: the Wayland app id and the X11 window
    // class, which a dock matches with the desktop entry (its StartupWMClass).
    bool named = m_host.appId != nullptr && *m_host.appId != '\0';
    if (named) {
        g_set_prgname(m_host.appId);
    } else {
        char exe[4096];
        ssize_t length = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
        if (length > 0) {
            exe[length] = '\0';
            const char* base = std::strrchr(exe, '/');
            g_set_prgname(base != nullptr ? base + 1 : exe);
        }
    }
    if (!gtk_init_check(nullptr, nullptr)) {
        const char* x11 = std::getenv("DISPLAY");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        *error = std::string("cannot open the display server (DISPLAY=") + (x11 ? x11 : "") +
                 ", WAYLAND_DISPLAY=" + (wayland ? wayland : "") + ")";
        return false;
    }
    if (named) gdk_set_program_class(m_host.appId);  // after GDK's own, the prgname capitalised
    ReadDesktopFont();
    MeasureScale();
    MeasureScreen();
    // A DPI or font change while the dialog is open (a settings daemon, the
    // desktop's text size) lays it out again.
    if (GtkSettings* settings = gtk_settings_get_default())
        g_signal_connect(settings, "notify::gtk-font-name", G_CALLBACK(&OnDesktopChanged), this);
    if (GdkScreen* screen = gdk_screen_get_default())
        g_signal_connect(screen, "notify::resolution", G_CALLBACK(&OnDesktopChanged), this);

    m_controlsCss = gtk_css_provider_new();
    gtk_css_provider_load_from_data(m_controlsCss, kControlsCss, -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(m_controlsCss),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        m_signalSources.push_back(
            g_unix_signal_add_full(G_PRIORITY_HIGH, sig, &OnSignal, new SignalData{this, sig},
                                   [](gpointer p) { delete static_cast<SignalData*>(p); }));
    m_active = true;
    return true;
}

void GtkDisplay::ReadDesktopFont() {
    GtkSettings* settings = gtk_settings_get_default();
    gchar* fontName = nullptr;
    if (settings != nullptr) g_object_get(settings, "gtk-font-name", &fontName, nullptr);
    PangoFontDescription* desktop = pango_font_description_from_string(fontName ? fontName : "Sans");
    const char* family = pango_font_description_get_family(desktop);
    m_fontFamily = family != nullptr ? family : "Sans";
    bool points = (pango_font_description_get_set_fields(desktop) & PANGO_FONT_MASK_SIZE) != 0 &&
                  !pango_font_description_get_size_is_absolute(desktop);
    m_desktopFontSize = points ? pango_font_description_get_size(desktop) : 0;
    pango_font_description_free(desktop);
    g_free(fontName);
}

// A Pango context at the screen's resolution as it is now (a widget's own may
// not have followed a change yet).
PangoContext* ScreenContext() {
    PangoContext* context = pango_font_map_create_context(pango_cairo_font_map_get_default());
    GdkScreen* screen = gdk_screen_get_default();
    double dpi = screen != nullptr ? gdk_screen_get_resolution(screen) : -1;
    pango_cairo_context_set_resolution(context, dpi > 0 ? dpi : 96.0);
    return context;
}

void GtkDisplay::MeasureScale() {
    PangoContext* context = ScreenContext();
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(font, m_fontFamily.c_str());
    pango_font_description_set_size(font, ControlFontSize(kTemplatePoints, m_desktopFontSize));
    PangoFontMetrics* metrics = pango_context_get_metrics(context, font, nullptr);
    int line = pango_font_metrics_get_ascent(metrics) + pango_font_metrics_get_descent(metrics);
    int width = pango_font_metrics_get_approximate_char_width(metrics);
    pango_font_metrics_unref(metrics);
    pango_font_description_free(font);
    g_object_unref(context);
    m_scale = LayoutScale(line, width, m_host.baseUnits(kTemplatePoints));
}

void GtkDisplay::MeasureScreen() {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    // A display may have no primary monitor, as is usual on Wayland; the first one is used then,
    // and with none at all the 1024 x 768 defaults stand.
    if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
    GdkRectangle geometry{0, 0, 1024, 768};
    GdkRectangle work = geometry;
    if (monitor != nullptr) {
        gdk_monitor_get_geometry(monitor, &geometry);
        gdk_monitor_get_workarea(monitor, &work);
    }
    m_origin = geometry;
    m_screenCx = ToCe(geometry.width, m_scale);
    m_screenCy = ToCe(geometry.height, m_scale);
    // GDK gives the work area in desktop coordinates, so the monitor's corner is taken off first:
    // with a monitor at x 1920 and a work area at x 1970, 50 is converted.
    m_workLeft = ToCe(work.x - geometry.x, m_scale);
    m_workTop = ToCe(work.y - geometry.y, m_scale);
    m_workRight = ToCe(work.x - geometry.x + work.width, m_scale);
    m_workBottom = ToCe(work.y - geometry.y + work.height, m_scale);
}

GtkCssProvider* GtkDisplay::FontFor(int size) {
    auto it = m_fonts.find(size);
    if (it != m_fonts.end()) return it->second;
    std::string family;
    for (char c : m_fontFamily)
        if (c != '"' && c != '\\') family += c;
    std::string css = "* { font-family: \"" + family + "\"; font-size: " + CssPoints(size) + "; }";
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
    m_fonts[size] = provider;
    return provider;
}

void GtkDisplay::OnDesktopChanged(GObject*, GParamSpec*, gpointer self) {
    static_cast<GtkDisplay*>(self)->Relayout();
}

// Measures the desktop again and puts every window and control anew at the new
// scale and font, where the window manager has them.
void GtkDisplay::Relayout() {
    if (!m_active) return;
    for (auto& [hwnd, top] : m_windows) {
        for (auto& [child, control] : top.controls) {
            if (control.fontSize >= 0)
                gtk_style_context_remove_provider(gtk_widget_get_style_context(control.widget),
                                                  GTK_STYLE_PROVIDER(FontFor(control.fontSize)));
            control.fontSize = -1;
            control.rect = RECT{};
        }
        top.client = SIZE{-1, -1};
    }
    for (auto& [size, provider] : m_fonts) g_object_unref(provider);
    m_fonts.clear();
    ReadDesktopFont();
    MeasureScale();
    MeasureScreen();
    Update();
}

gboolean GtkDisplay::OnQueue(gint, GIOCondition, gpointer self) {
    static_cast<GtkDisplay*>(self)->m_queueReady = true;
    return G_SOURCE_CONTINUE;
}

// Runs GTK's loop until queueFd is readable, so input callbacks and redrawing happen in here. If a
// signal shuts the display down meanwhile, this call still returns true and the next one returns
// false.
bool GtkDisplay::WaitWithQueue(int queueFd) {
    if (!m_active) return false;
    if (queueFd != m_queueFd) {
        if (m_queueSource != 0) g_source_remove(m_queueSource);
        m_queueFd = queueFd;
        m_queueSource = g_unix_fd_add(queueFd, G_IO_IN, &OnQueue, this);
    }
    // The queue's source stays ready until the loop drains the eventfd.
    m_queueReady = false;
    while (!m_queueReady && m_active) g_main_context_iteration(nullptr, TRUE);
    return true;
}

gboolean GtkDisplay::OnSignal(gpointer data) {
    auto* signal = static_cast<SignalData*>(data);
    signal->display->RequestClose(signal->sig);
    return G_SOURCE_CONTINUE;
}

void GtkDisplay::RequestClose(int sig) {
    if (m_closeSent) {
        // A second signal: the program did not end on the first; end it now.
        m_host.endingBySignal();
        Shutdown();
        std::signal(sig, SIG_DFL);
        ::raise(sig);
        return;
    }
    HWND target = m_host.activeDialog();
    if (target == nullptr) {
        for (const user::WindowInfo& window : m_host.snapshot())
            if (window.parent == nullptr && window.visible) target = window.hwnd;
    }
    if (target != nullptr && m_host.close(target)) {
        m_closeSent = true;
        return;
    }
    m_host.endingBySignal();
    Shutdown();
    std::signal(sig, SIG_DFL);
    ::raise(sig);
}

bool KeyOf(guint keyval, user::Key* key) {
    switch (keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter: *key = user::Key::Enter; return true;
    case GDK_KEY_space:
    case GDK_KEY_KP_Space: *key = user::Key::Space; return true;
    // The dialog manager knows no Shift: Shift-Tab moves on like Tab, as on the terminal.
    case GDK_KEY_Tab:
    case GDK_KEY_KP_Tab:
    case GDK_KEY_ISO_Left_Tab: *key = user::Key::Tab; return true;
    case GDK_KEY_Escape: *key = user::Key::Escape; return true;
    default: return false;
    }
}

// Presses and releases go to the window manager as they come. GDK marks no
// auto-repeat, but both of its backends deliver one as a press while the key is
// down (X11 with detectable auto-repeat, Wayland from its own timer), so a press
// of a key already down is a repeat.
gboolean GtkDisplay::OnKey(GtkWidget*, GdkEventKey* event, gpointer self) {
    auto* display = static_cast<GtkDisplay*>(self);
    user::Key key;
    if (!KeyOf(event->keyval, &key)) return TRUE;  // GTK must not act on the others either
    if (event->type == GDK_KEY_PRESS) {
        bool repeat = !display->m_keysDown.insert(event->hardware_keycode).second;
        display->m_host.keyDown(key, repeat);
    } else {
        display->m_keysDown.erase(event->hardware_keycode);
        display->m_host.keyUp(key);
    }
    return TRUE;
}

// A key held while the window loses the keyboard sends its release elsewhere.
gboolean GtkDisplay::OnFocusOut(GtkWidget*, GdkEventFocus*, gpointer self) {
    static_cast<GtkDisplay*>(self)->m_keysDown.clear();
    return FALSE;
}

gboolean GtkDisplay::OnDelete(GtkWidget* widget, GdkEvent*, gpointer self) {
    auto* display = static_cast<GtkDisplay*>(self);
    HWND hwnd = static_cast<HWND>(g_object_get_data(G_OBJECT(widget), "ce-hwnd"));
    if (hwnd != nullptr) display->m_host.close(hwnd);
    return TRUE;  // the window manager decides; the window goes when its CE window does
}

void GtkDisplay::OnClicked(GtkButton* button, gpointer self) {
    auto* display = static_cast<GtkDisplay*>(self);
    HWND hwnd = static_cast<HWND>(g_object_get_data(G_OBJECT(button), "ce-hwnd"));
    if (hwnd != nullptr) display->m_host.click(hwnd);
}

TopWindow& GtkDisplay::WindowFor(const user::WindowInfo& info) {
    TopWindow& top = m_windows[info.hwnd];
    if (top.window != nullptr) return top;
    top.hwnd = info.hwnd;
    top.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    g_object_set_data(G_OBJECT(top.window), "ce-hwnd", info.hwnd);
    if (IsDialog(info)) {
        // A dialog to the desktop on both sides: to the window manager (the type
        // hint) and to a screen reader (the role, which the hint leaves a frame),
        // so that it reads the dialog's text when the dialog appears.
        gtk_window_set_type_hint(GTK_WINDOW(top.window), GDK_WINDOW_TYPE_HINT_DIALOG);
        atk_object_set_role(gtk_widget_get_accessible(top.window), ATK_ROLE_DIALOG);
        top.dialog = true;
    }
    gtk_window_set_resizable(GTK_WINDOW(top.window), FALSE);
    top.fixed = gtk_fixed_new();
    gtk_container_add(GTK_CONTAINER(top.window), top.fixed);
    gtk_widget_show(top.fixed);
    g_signal_connect(top.window, "key-press-event", G_CALLBACK(&OnKey), this);
    g_signal_connect(top.window, "key-release-event", G_CALLBACK(&OnKey), this);
    g_signal_connect(top.window, "focus-out-event", G_CALLBACK(&OnFocusOut), this);
    // GTK shows the focus ring once the keyboard is used (any key event), but
    // redraws nothing: the focused button would show it only at its next change.
    auto redraw = +[](GObject* window, GParamSpec*, gpointer) { gtk_widget_queue_draw(GTK_WIDGET(window)); };
    g_signal_connect(top.window, "notify::focus-visible", G_CALLBACK(redraw), nullptr);
    g_signal_connect(top.window, "delete-event", G_CALLBACK(&OnDelete), this);
    return top;
}

void GtkDisplay::SyncIcons(TopWindow& top, const user::WindowInfo& info) {
    if (top.iconBig == info.iconBig && top.iconSmall == info.iconSmall) return;
    top.iconBig = info.iconBig;
    top.iconSmall = info.iconSmall;
    GList* list = nullptr;
    for (HICON handle : {info.iconBig, info.iconSmall}) {
        if (handle == nullptr) continue;
        std::shared_ptr<const user::Icon> icon = m_host.icon(handle);
        GdkPixbuf* pixbuf = icon ? PixbufFromIcon(*icon) : nullptr;
        if (pixbuf != nullptr) list = g_list_append(list, pixbuf);
    }
    gtk_window_set_icon_list(GTK_WINDOW(top.window), list);
    // GTK takes its own references to the pixbufs, so the list and the references made here are
    // released.
    g_list_free_full(list, g_object_unref);
}

// The title bar's font is the window manager's; most draw the desktop's font in
// bold, which is what the title is measured in.
TitleRoom GtkDisplay::RoomFor(TopWindow& top, LONG clientWidth) {
    if (top.title.empty()) return TitleRoom{clientWidth, 0};
    PangoContext* context = ScreenContext();
    PangoLayout* layout = pango_layout_new(context);
    pango_layout_set_text(layout, ControlText(top.title, true).c_str(), -1);
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(font, m_fontFamily.c_str());
    pango_font_description_set_size(font, m_desktopFontSize > 0 ? m_desktopFontSize : 10 * PANGO_SCALE);
    pango_font_description_set_weight(font, PANGO_WEIGHT_BOLD);
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    int width = 0, height = 0;
    pango_layout_get_pixel_size(layout, &width, &height);
    g_object_unref(layout);
    g_object_unref(context);
    return RoomForTitle(clientWidth, width, height);
}

void GtkDisplay::SyncWindow(TopWindow& top, const user::WindowInfo& info) {
    if (!top.titleShown || top.title != info.text) {
        top.titleShown = true;
        top.title = info.text;
        gtk_window_set_title(GTK_WINDOW(top.window), ControlText(info.text, true).c_str());
        top.client = SIZE{-1, -1};  // the room for the title is measured again
    }
    SyncIcons(top, info);
    RECT client = ScaleRect(info.client, m_scale);
    SIZE size{client.right - client.left, client.bottom - client.top};
    if (size.cx != top.client.cx || size.cy != top.client.cy) {
        top.client = size;
        TitleRoom room = RoomFor(top, size.cx);
        if (room.offset != top.offset) {
            top.offset = room.offset;
            for (auto& [hwnd, control] : top.controls) control.rect = RECT{};  // placed again
            top.position = POINT{INT_MIN, INT_MIN};                            // and the window, around them
        }
        gtk_widget_set_size_request(top.fixed, room.width > 0 ? room.width : 1, size.cy > 0 ? size.cy : 1);
    }
    // Moved when the window manager moves it, so that the controls are where it put
    // them (the window's widening to the left of them); a new scale alone leaves it
    // where it is.
    POINT position{info.rect.left, info.rect.top};
    if (position.x != top.position.x || position.y != top.position.y) {
        top.position = position;
        RECT outer = ScaleRect(info.rect, m_scale);
        gtk_window_move(GTK_WINDOW(top.window), outer.left + m_origin.x - top.offset,
                        outer.top + m_origin.y);  // ignored on Wayland
    }
    gtk_widget_set_sensitive(top.fixed, info.enabled);
}

void GtkDisplay::SyncControl(TopWindow& top, const user::WindowInfo& info) {
    Control& control = top.controls[info.hwnd];
    bool noPrefix = IsStatic(info) && (info.style & SS_NOPREFIX) != 0;
    if (control.widget == nullptr) {
        float xalign = 0;
        if (IsButton(info)) {
            control.widget = gtk_button_new_with_label("");
            control.button = true;
            gtk_style_context_add_class(gtk_widget_get_style_context(control.widget), "ce-push");
            gtk_widget_set_can_default(control.widget, TRUE);
            g_signal_connect(control.widget, "clicked", G_CALLBACK(&OnClicked), this);
        } else if (IsStatic(info) && StaticAlignment(info.style, &xalign)) {
            control.widget = gtk_label_new("");
            gtk_style_context_add_class(gtk_widget_get_style_context(control.widget), "ce-static");
            gtk_label_set_xalign(GTK_LABEL(control.widget), xalign);
            gtk_label_set_yalign(GTK_LABEL(control.widget), 0.0f);
            gtk_label_set_line_wrap(GTK_LABEL(control.widget), TRUE);
            gtk_label_set_justify(GTK_LABEL(control.widget), xalign == 0.5f   ? GTK_JUSTIFY_CENTER
                                                             : xalign == 1.0f ? GTK_JUSTIFY_RIGHT
                                                                              : GTK_JUSTIFY_LEFT);
        } else {
            control.widget = gtk_fixed_new();  // a control with nothing to show keeps its place
        }
        g_object_set_data(G_OBJECT(control.widget), "ce-hwnd", info.hwnd);
        gtk_fixed_put(GTK_FIXED(top.fixed), control.widget, 0, 0);
    }
    GtkWidget* widget = control.widget;
    int fontSize =
        ControlFontSize(info.fontPoints > 0 ? info.fontPoints : kTemplatePoints, m_desktopFontSize);
    if (control.fontSize != fontSize) {
        if (control.fontSize >= 0)
            gtk_style_context_remove_provider(gtk_widget_get_style_context(widget),
                                              GTK_STYLE_PROVIDER(FontFor(control.fontSize)));
        control.fontSize = fontSize;
        gtk_style_context_add_provider(gtk_widget_get_style_context(widget),
                                       GTK_STYLE_PROVIDER(FontFor(fontSize)),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    if (!control.textShown || control.text != info.text) {
        control.textShown = true;
        control.text = info.text;
        std::string text = ControlText(info.text, noPrefix);
        if (control.button)
            gtk_button_set_label(GTK_BUTTON(widget), text.c_str());
        else if (GTK_IS_LABEL(widget))
            gtk_label_set_text(GTK_LABEL(widget), text.c_str());
    }
    gtk_widget_set_sensitive(widget, info.enabled);
    gtk_widget_set_visible(widget, info.visible);
}

// A dialog's accessible description is what it says: its static texts, in
// creation order, which a screen reader reads with the dialog's title.
void GtkDisplay::Describe(TopWindow& top, const std::vector<user::WindowInfo>& windows) {
    std::string description;
    for (const user::WindowInfo& info : windows) {
        auto control = top.controls.find(info.hwnd);
        if (control == top.controls.end() || control->second.button || !info.visible ||
            !GTK_IS_LABEL(control->second.widget))
            continue;
        const char* text = gtk_label_get_text(GTK_LABEL(control->second.widget));
        if (text == nullptr || *text == '\0') continue;
        if (!description.empty()) description += '\n';
        description += text;
    }
    if (description == top.description) return;
    top.description = description;
    atk_object_set_description(gtk_widget_get_accessible(top.window), description.c_str());
}

// Destroying the window also destroys its child widgets, so clearing the map is enough. The
// callers remove the entry itself.
void GtkDisplay::DropWindow(TopWindow& top) {
    if (top.window != nullptr) gtk_widget_destroy(top.window);
    top.window = nullptr;
    top.controls.clear();
}

void GtkDisplay::Update() {
    if (!m_active) return;
    std::vector<user::WindowInfo> windows = m_host.snapshot();
    std::map<HWND, const user::WindowInfo*> byHandle;
    for (const user::WindowInfo& w : windows) byHandle[w.hwnd] = &w;
    auto topOf = [&](const user::WindowInfo& w) -> const user::WindowInfo* {
        const user::WindowInfo* at = &w;
        for (size_t steps = 0; at != nullptr && at->parent != nullptr && steps < windows.size(); ++steps) {
            auto it = byHandle.find(at->parent);
            at = it != byHandle.end() ? it->second : nullptr;
        }
        return at != nullptr && at->parent == nullptr ? at : nullptr;
    };

    // Windows that are gone or hidden first, so nothing of them outlives this update.
    for (auto it = m_windows.begin(); it != m_windows.end();) {
        auto info = byHandle.find(it->first);
        if (info == byHandle.end()) {
            DropWindow(it->second);
            it = m_windows.erase(it);
            continue;
        }
        if (!info->second->visible && it->second.shown) {
            gtk_widget_hide(it->second.window);
            it->second.shown = false;
        }
        ++it;
    }

    std::vector<TopWindow*> toShow;
    for (const user::WindowInfo& info : windows) {
        if (info.parent != nullptr) continue;
        if (!info.visible && m_windows.find(info.hwnd) == m_windows.end()) continue;
        TopWindow& top = WindowFor(info);
        SyncWindow(top, info);
        if (info.owner != nullptr) {
            auto owner = m_windows.find(info.owner);
            if (owner != m_windows.end() && owner->second.window != nullptr)
                gtk_window_set_transient_for(GTK_WINDOW(top.window), GTK_WINDOW(owner->second.window));
        }
        if (info.visible && !top.shown) toShow.push_back(&top);
    }

    for (const user::WindowInfo& info : windows) {
        if (info.parent == nullptr) continue;
        const user::WindowInfo* topInfo = topOf(info);
        if (topInfo == nullptr) continue;
        auto top = m_windows.find(topInfo->hwnd);
        if (top == m_windows.end()) continue;
        SyncControl(top->second, info);
        Control& control = top->second.controls[info.hwnd];
        RECT rect = ChildRect(info.rect, topInfo->client, m_scale);
        rect.left += top->second.offset;
        rect.right += top->second.offset;
        if (rect.left != control.rect.left || rect.top != control.rect.top ||
            rect.right != control.rect.right || rect.bottom != control.rect.bottom) {
            control.rect = rect;
            gtk_fixed_move(GTK_FIXED(top->second.fixed), control.widget, rect.left, rect.top);
            gtk_widget_set_size_request(control.widget, std::max<LONG>(rect.right - rect.left, 1),
                                        std::max<LONG>(rect.bottom - rect.top, 1));
        }
    }

    // Controls that are gone; then the default button and the focus.
    for (auto& [hwnd, top] : m_windows) {
        GtkWidget* focus = nullptr;
        GtkWidget* byDefault = nullptr;
        for (auto it = top.controls.begin(); it != top.controls.end();) {
            auto info = byHandle.find(it->first);
            if (info == byHandle.end()) {
                gtk_widget_destroy(it->second.widget);
                it = top.controls.erase(it);
                continue;
            }
            if (info->second->focused && info->second->visible) focus = it->second.widget;
            if (info->second->isDefault && it->second.button) byDefault = it->second.widget;
            ++it;
        }
        if (top.dialog) Describe(top, windows);
        gtk_window_set_default(GTK_WINDOW(top.window), byDefault);
        if (focus != nullptr) {
            if (!gtk_widget_has_focus(focus)) gtk_widget_grab_focus(focus);
        } else {
            gtk_window_set_focus(GTK_WINDOW(top.window), nullptr);
        }
    }

    for (TopWindow* top : toShow) {
        top->shown = true;
        gtk_window_present(GTK_WINDOW(top->window));
    }
}

void GtkDisplay::Shutdown() {
    if (!m_active) return;
    m_active = false;
    for (auto& [hwnd, top] : m_windows) DropWindow(top);
    m_windows.clear();
    if (m_queueSource != 0) g_source_remove(m_queueSource);
    m_queueSource = 0;
    for (guint source : m_signalSources) g_source_remove(source);
    m_signalSources.clear();
    if (GtkSettings* settings = gtk_settings_get_default())
        g_signal_handlers_disconnect_by_data(settings, this);
    if (GdkScreen* screen = gdk_screen_get_default()) g_signal_handlers_disconnect_by_data(screen, this);
    // Let the unmapping reach the server before the process goes.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    gdk_display_flush(gdk_display_get_default());
}

}  // namespace
}  // namespace ce::display::gtk

CE_MODULE_ENTRY(ce_gtk_display_open)(const ce::display::ModuleHost* host, std::string* error) {
    using ce::display::gtk::GtkDisplay;
    if (host == nullptr || host->version != ce::display::kModuleHostVersion) {
        *error = "the GTK display module does not match this program (rebuild both)";
        return nullptr;
    }
    auto* display = new GtkDisplay(*host);
    if (!display->Open(error)) {
        delete display;
        return nullptr;
    }
    return display;
}
