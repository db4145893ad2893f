/* Preloaded into the sanitizer build's web page tests: libraries stay mapped until exit, so the
 * leak check at exit can still name the module behind each allocation (Qt and Mesa close theirs
 * before it runs, which leaves reports pointing at "<unknown module>"). */
int dlclose(void *handle)
{
    (void)handle;
    return 0;
}
