#include "updater/CUpdaterCommandLine.h"
#include "updater/CUpdaterLog.h"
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

    CUpdaterShell::Flows flows;
    auto notBuilt = [] { WriteLog("the update and download modes are not part of this build"); };
    flows.update = notBuilt;
    flows.download = notBuilt;
    return shell.Run(commandLine, flows);
}
