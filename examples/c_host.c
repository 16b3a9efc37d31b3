/* A minimal C host: extracts the watermark of the model named on the command
 * line and prints the result code and the 96 bits. */
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

#include "meshmark.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s MODEL\n", argv[0]);
        return 2;
    }
    setlocale(LC_ALL, ""); /* so mbstowcs understands a non-ASCII path */
    size_t length = mbstowcs(NULL, argv[1], 0);
    if (length == (size_t)-1) {
        fprintf(stderr, "the path is not valid in this locale\n");
        return 2;
    }
    wchar_t* path = malloc((length + 1) * sizeof *path);
    if (path == NULL) return 2;
    mbstowcs(path, argv[1], length + 1);

    wchar_t* watermark = NULL;
    int code = ExtractWatermarkFromModel96(path, &watermark);
    printf("result %d\n", code);
    if (code == 1 && watermark != NULL) printf("bits %ls\n", watermark);
    FreeWatermarkString96(watermark);
    free(path);
    return code == 1 ? 0 : 1;
}
