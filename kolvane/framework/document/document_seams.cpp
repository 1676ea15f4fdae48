// The registration of the seams a Kolvane document calls into the layers above the framework.
#include "kolvane/framework/document/document_seams.h"

namespace kolv {

namespace {
DocumentSeams* gDocumentSeams = nullptr;
}  // namespace

DocumentSeams* documentSeams() { return gDocumentSeams; }

DocumentSeams* setDocumentSeams(DocumentSeams* seams) {
    DocumentSeams* previous = gDocumentSeams;
    gDocumentSeams = seams;
    return previous;
}

}  // namespace kolv
