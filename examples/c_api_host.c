/* A minimal host of the public API: reads the mark of the model named on the
 * command line and prints the result, the bits, their text and the
 * diagnosis. Writes no file. */
#include <stdio.h>

#include "meshmark_api.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s MODEL\n", argv[0]);
        return 2;
    }
    meshmark_reading* reading = NULL;
    int result = meshmark_read(argv[1], &reading);
    printf("result %d\n", result);
    if (reading != NULL) {
        if (reading->verdict) printf("bits %s\n", reading->bits);
        if (reading->text[0] != '\0') printf("text %s\n", reading->text);
        printf("diagnosis %s: %s\n", reading->diagnosis, reading->diagnosis_text);
    }
    meshmark_free_reading(reading);
    return result == MESHMARK_RESULT_POSITIVE ? 0 : 1;
}
