#include "host/application.h"

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/asset_table.h"
#include "app/identity.h"
#include "extras/extras_status.h"
#include "host/app_config.h"
#include "host/automation.h"
#include "host/bridge_transport.h"
#include "host/main_window.h"
#include "host/render_policy.h"
#include "host/platform_linux.h"
#include "host/schemes.h"
#include "host/test_commands.h"
#include "host/window_events.h"
#include "main/data_folder.h"
#include "main/dispatcher.h"
#include "main/task_pool.h"
#include "transfer/workspace_import.h"
#include "vault/activity_log.h"

namespace lw {

namespace {

constexpr int kFailureStatus = 101;

#if LEDGERWICK_AUTOMATION
constexpr bool kAutomationBuild = true;
#else
constexpr bool kAutomationBuild = false;
#endif

// Everything the running application holds; lives on run_application's stack.
struct Running {
  AppConfig& config;
  Platform& platform;
  CommandContext& commands;
  WebKitWebContext* context = nullptr;
  MainWindow* window = nullptr;
  std::string setup_failure;
  bool destroyed = false;
};

std::string display_failure() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((!x11 || !*x11) && (!wayland || !*wayland))
    return "no display to open (neither DISPLAY nor WAYLAND_DISPLAY is set)";
  return std::string("cannot open display ") + (wayland && *wayland ? wayland : x11);
}

bool dispatch(CommandContext& ctx, CommandCall call, Responder respond) {
  if (kAutomationBuild && call.name.starts_with("__test_"))
    return dispatch_with(test_command_table(), ctx, std::move(call), std::move(respond));
  return dispatch_command(ctx, std::move(call), std::move(respond));
}

// The setup step: runs once when the application is ready, before the page loads.
void on_activate(GtkApplication* app, gpointer data) {
  auto* running = static_cast<Running*>(data);
  if (running->window || running->destroyed) return;
  // Usually the first use of the default data folder, so its one-time work happens here.
  const std::filesystem::path folder = default_data_folder(running->platform);
  // A portable copy is not installed in the desktop's icon theme; its own hicolor icons,
  // when they lie beside it, give the window its icon.
  std::error_code ec;
  if (const auto icons = locate_app_folder(running->platform) / "icons";
      std::filesystem::is_directory(icons, ec))
    gtk_icon_theme_add_search_path(gtk_icon_theme_get_for_display(gdk_display_get_default()),
                                   icons.c_str());
  MainWindowSetup setup;
  setup.app = app;
  setup.context = running->context;
  setup.webview_data = folder / MainWindowSettings::kWebviewDataFolder;
  setup.bridge_script = running->config.bridge_script;
#if LEDGERWICK_AUTOMATION
  // WebKitWebDriver starts the app with WEBKIT_INSPECTOR_SERVER set; only then is the view
  // handed to automation (WebKit then gives it an ephemeral session). Started without it,
  // the test build keeps its storage like the shipped app, and may open a test page.
  setup.controlled_by_automation = std::getenv("WEBKIT_INSPECTOR_SERVER") != nullptr;
  if (const char* page = std::getenv("LEDGERWICK_TEST_START_PAGE");
      page && main_frame_may_show(page))
    setup.start_page = page;
#endif
  setup.on_destroyed = [running] {
    running->window = nullptr;
    running->destroyed = true;
    on_main_window_destroyed(running->commands);
  };
  auto window = MainWindow::open(std::move(setup));
  if (!window) {
    running->setup_failure = window.error();
    g_application_quit(G_APPLICATION(app));
    return;
  }
  running->window = *window;
#if LEDGERWICK_AUTOMATION
  // WebDriver ends its session by closing the browsing context. The shipped app ignores the
  // page's own window.close(): a template frame could otherwise close the window unasked.
  g_signal_connect_swapped(running->window->web_view(), "close",
                           G_CALLBACK(+[](Running* r) {
                             if (r->window) r->window->destroy();
                           }),
                           running);
  install_test_hooks(TestHooks{
      [running] {
        if (running->window) gtk_window_close(running->window->window());
      },
      [running] {
        if (!running->window) return;
        webkit_web_view_terminate_web_process(running->window->web_view());
        gtk_window_close(running->window->window());
      }});
#endif
}

}  // namespace

int run_application(int argc, char** argv) {
  // Only the program's name goes to GTK: the app takes no options of its own, and GTK's
  // would be surprising on a portable double-clicked executable.
  (void)argc;

  auto config = build_app_config_on_config_thread(embedded_asset_table());
  if (!config) {
    if (config.error().no_thread) {
      std::fprintf(stderr, "unable to create thread with 8MiB stack\n");
    } else {
      std::fprintf(stderr, "the generated configuration failed during creation: %s\n",
                   config.error().reason.c_str());
    }
    return kFailureStatus;
  }

  if (!gtk_init_check()) {
    std::fprintf(stderr, "error while running %s: %s\n",
                 std::string(identity::kProductName).c_str(), display_failure().c_str());
    return kFailureStatus;
  }

  // The test build starts no program: what it would open is recorded for the tests.
  LinuxPlatform platform(kAutomationBuild ? LinuxPlatform::Opener::Recording
                                          : LinuxPlatform::Opener::Desktop);
  // Sign-ins, sign-outs and switching protection on are written to the activity log for as
  // long as the app runs, the window-close sign-out and the last tasks included.
  ActivityLogInstallation activity_log(platform);
  // An import cut off by a crash or power loss is undone before anything reads the folder;
  // when that fails the next import says why.
  (void)recover_interrupted_import(resolve_data_folder(platform));
  TaskPool tasks(TaskPool::default_size(platform.processor_count()));
  CommandContext commands{platform, tasks};
  Running running{*config, platform, commands, nullptr, nullptr, {}, false};

  // Before any web process starts, which takes its environment from ours.
  use_cpu_rendering_without_hardware_gl(gdk_display_get_default());
  running.context = webkit_web_context_new();
  if (kAutomationBuild)
    enable_automation(running.context, [&running]() -> WebKitWebView* {
      return running.window ? running.window->web_view() : nullptr;
    });

  BridgeTransport bridge(
      config->ipc_token,
      [&commands](CommandCall call, Responder respond) {
        return dispatch(commands, std::move(call), std::move(respond));
      },
      [&running](const WindowOp& op) {
        if (!running.window) return;
        if (op.kind == WindowOp::Kind::Destroy)
          running.window->destroy();
        else
          running.window->set_theme(op.theme);
      },
      [&running]() -> WebKitWebView* {
        return running.window ? running.window->web_view() : nullptr;
      });
  bridge.set_body_folder([&platform] { return resolve_data_folder(platform); });
  SchemeHandlers handlers{&config->assets, &bridge,
                          [&platform] { return extras_folder(platform); }};
  register_schemes(running.context, &handlers);

  const std::string app_id(identity::kApplicationId);
  // Non-unique: two portable copies (or two data folders) are two independent processes.
  GtkApplication* app = gtk_application_new(app_id.c_str(), G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app, "activate", G_CALLBACK(on_activate), &running);
  char* program[] = {argc > 0 ? argv[0] : nullptr, nullptr};
  const int status = g_application_run(G_APPLICATION(app), argc > 0 ? 1 : 0, program);

  // Tasks still running finish before the process ends; their answers have nowhere to go.
  tasks.shutdown();
  g_object_unref(app);
  g_object_unref(running.context);

  if (!running.setup_failure.empty()) {
    std::fprintf(stderr, "Failed to setup app: %s\n", running.setup_failure.c_str());
    return kFailureStatus;
  }
  if (status != 0) {
    std::fprintf(stderr, "error while running %s: the application ended with status %d\n",
                 std::string(identity::kProductName).c_str(), status);
    return kFailureStatus;
  }
  return 0;
}

}  // namespace lw
