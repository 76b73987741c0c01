// Script registration of the engine's surface, module Engine. The host's registry list calls
// these in its order; bindEngineObjects comes before any component class is defined.
#pragma once

namespace moon::vellum {
class Registry;
}

namespace moon::engine {

// Engine.Object (Destroy, DontDestroyOnLoad, name, GetInstanceID), Engine.Component
// (gameObject, enabled) and Engine.GameObject (New, Find, AddComponent, GetComponent,
// SetActive, activeSelf, activeInHierarchy, SetParent, parent and the transform: position,
// localPosition, eulerAngles, localEulerAngles, localScale, lossyScale, TransformPoint,
// InverseTransformPoint): the base classes every engine-object class derives from.
void bindEngineObjects(vellum::Registry& r);

// Engine.Application, Engine.Time, Engine.Debug, Engine.SceneManager, Engine.Scene,
// Engine.Resources, Engine.Prefab and Engine.Object.Instantiate.
void bindEngine(vellum::Registry& r);

// The loading types the bootstrap uses: Engine.AssetBundle and the URL fetch Engine.WWW.
void bindEngineLoading(vellum::Registry& r);

// Engine.Input (pointer, scroll, typed text), Engine.Screen and Engine.Camera.
void bindInput(vellum::Registry& r);

// Engine.Physics (Raycast, OverlapSphere), Engine.Collision, Engine.ContactPoint,
// Engine.RaycastHit; Engine.Collider, BoxCollider, SphereCollider and Rigidbody are registered
// the first time a script names one or the host hands one out.
void bindPhysics(vellum::Registry& r);

// The user interface: Engine.Rect, Canvas, RectTransform, Engine.UI.Graphic and
// GraphicRaycaster, and Engine.EventSystems (EventSystem, EventTrigger, EventTriggerType,
// BaseEventData, PointerEventData, RaycastResult).
void bindUi(vellum::Registry& r);

// The event system's remaining types: Engine.EventSystems.EventTrigger.Entry (with the trigger's
// AddTrigger and GetTrigger), BaseRaycaster (the base of GraphicRaycaster), PhysicsRaycaster
// and AxisEventData. After bindUi.
void bindRaycasters(vellum::Registry& r);

// Engine.EventSystems.EventTrigger.TriggerEvent: an entry's listeners.
void bindTriggerEvent(vellum::Registry& r);

// The engine's event actions: Engine.Action_table (a script table), Engine.Action_Vector3,
// Engine.Action_BaseEventData and Engine.Action_Collision.
void bindEventActions(vellum::Registry& r);

// The rest of the engine's core classes: Vector2/Vector3 helpers, Vector4, Quaternion, Color,
// Color32, Bounds, Matrix4x4, Mathf, Random, Ray; TextAsset, Sprite, Shader, AnimationCurve,
// AnimationClip; Animator, AnimatorStateInfo, AudioSource, AudioListener, Light; PlayerPrefs,
// WWWForm, AsyncOperation, ResourceRequest, AssetBundleRequest (and Resources.LoadAsync),
// WaitForSeconds, WaitForEndOfFrame, WaitForFixedUpdate; Cursor, RenderSettings, LayerMask,
// Touch; and the engine's enumerations.
void bindEngineCore(vellum::Registry& r);

// Engine.SystemInfo, Engine.QualitySettings and Engine.Graphics: the device's, graphics' and
// quality levels' values as the engine names them.
void bindDeviceQueries(vellum::Registry& r);

// Engine.Profiling.Profiler: the profiler's state, the memory figures and script samples.
void bindProfiling(vellum::Registry& r);

// Engine.Application.logMessageReceived and its type, Engine.Application.LogCallback.
void bindLogCallback(vellum::Registry& r);

// Engine.Transform (the transform and hierarchy of an object: go:GetComponent(Transform)) and
// Engine.Behaviour, the base of the switchable components (script behaviours, cameras, the user
// interface...); the component classes defined before it move under it when it comes.
void bindTransform(vellum::Registry& r);

// The engine types registered on first use: Renderer, MeshRenderer, SkinnedMeshRenderer,
// SpriteRenderer (together), Animation, RenderTexture, CapsuleCollider and MeshCollider.
void bindEngineFirstUse(vellum::Registry& r);

// Engine.UI.InputField (with its validation type OnValidateInput) and
// Engine.UI.ContentSizeFitter (with its layout re-apply type ReapplyCallback).
void bindUiToolkit(vellum::Registry& r);

// Engine.Events: the event classes (no argument, one text, integer, boolean, float, 2-vector or UI
// event data) and the engine event actions Engine.Action, Action_Scene_LoadSceneMode,
// Action_Scene, Action_Scene_Scene, Action_string, Action_int, Action_bool, Action_float and
// Action_Vector2; Engine.SceneManager.AddSceneLoaded / RemoveSceneLoaded.
void bindEngineEvents(vellum::Registry& r);

// The engine callback types with the classes that take them: Engine.Application (lowMemory,
// RequestAdvertisingIdentifierAsync), Engine.AudioClip and Engine.Font.
void bindEngineCallbacks(vellum::Registry& r);

// Graphics data: Engine.Mesh (New, vertices, uv, triangles, vertexCount, Clear), Engine.Material
// (New, GetFloat, SetFloat, HasProperty, mainTexture), Engine.Texture (width, height),
// Engine.Texture2D (New(w, h), whiteTexture, GetPixel, SetPixel) and Engine.CanvasRenderer.
void bindGraphicsData(vellum::Registry& r);

// Engine.UI.MaskableGraphic: the drawing members of a graphic (colour, main texture, renderer,
// dirty marking, Rebuild(pass)). After bindUi.
void bindMaskableGraphic(vellum::Registry& r);

// The render callbacks: Engine.Camera.onPreRender with its creator Engine.Camera.CameraCallback,
// Engine.Canvas.willRenderCanvases with Engine.Canvas.WillRenderCanvases.
void bindRenderCallbacks(vellum::Registry& r);

// The standard image effects: Engine.Effects.ImageEffectBase and GrayscaleEffect.
void bindImageEffects(vellum::Registry& r);

}  // namespace moon::engine
