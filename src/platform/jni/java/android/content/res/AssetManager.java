// Stand-in for the platform's asset manager of an application package. The native "reader"
// library asks it for the package file it serves.
package android.content.res;

public final class AssetManager {
    private final String packagePath;

    public AssetManager(String packagePath) { this.packagePath = packagePath; }

    public String getPackagePath() { return packagePath; }
}
