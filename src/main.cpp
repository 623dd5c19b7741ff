/*
 * Runs the application with the GTK shell and returns its status.
 */
#include "app/run.hpp"
#include "shell/shell_gtk.hpp"

int main(int argc, char** argv) { return ruvarivedo::app::run(argc, argv, ruvarivedo::platform::run_gtk_shell); }
