#include "editor/PelmoraAudioProcessorEditor.h"

void PelmoraAudioProcessorEditor::timerCallback()
{
    runCountdowns();
}
