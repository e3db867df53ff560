/*
 * Hands the parsed command line to the shared updater and lets the shell start either the update
 * or the download flow. Both flows end the process themselves, so control does not come back from
 * them. The updater's callbacks refer to the local shell, which must still exist whenever they
 * run.
 */
#include "updater/CUpdater.h"
#include "updater/CUpdaterCommandLine.h"
#include "updater/CUpdaterShell.h"

#include <gtk/gtk.h>

#include <iostream>

int main(int argc, char** argv)
{
    CUpdaterCommandLine commandLine = CUpdaterCommandLine::Parse(argc, argv);

    // Without a display the updater still works; its status goes to the log and standard output.
    CUpdaterShell::Options options;
    options.headless = !gtk_init_check(&argc, &argv);
    options.statusStream = &std::cout;
    CUpdaterShell shell(options);

    CUpdater& updater = GetUpdater();
    updater.m_strMode = commandLine.m_strMode;
    updater.m_strInstallPath = commandLine.m_strInstallPath;
    updater.m_nKestrunePid = commandLine.m_nKestrunePid;
    updater.m_messageBox = [&shell](const std::wstring& text, const std::wstring& caption) {
        shell.ShowMessageBox(text, caption);
    };

    CUpdaterShell::Flows flows;
    flows.update = [&shell, &updater] {
        // Set just for updates; with an empty sink the updater's Status does nothing.
        updater.m_statusSink = [&shell](const std::string& text) { shell.SetStatusText(text); };
        updater.BeginUpdate();
    };
    flows.download = [&updater] { updater.BeginDownload(); };
    return shell.Run(commandLine, flows);
}
