// dov, the audio-graph editor: its program entry.
#include "dov/ui/dov_app.h"
#include "platform/kit/qt/qt_application.h"

int main(int argc, char** argv) {
    kit::QtApplicationScope qtScope;
    dov::CdovApp app;
    return app.run(argc, argv);
}
